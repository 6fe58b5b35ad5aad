#pragma once

#include <QCoreApplication>

// The application object of a nakazy-server process that speaks TLS (a connection's, the
// standby's reporter, a promoted standby's word): Qt's TLS backend lives as long as it does.
// Its arguments are the program's name alone, kept for the whole process as Qt wants them.
namespace nakazy {

class ChildApplication : public QCoreApplication
{
public:
    ChildApplication();
};

} // namespace nakazy
