#pragma once

namespace nakazy {

// The busy pointer over the program's windows for as long as this object lives: made before
// the runs of a refresh or a save. The runs hold the event loop, which would hand the new
// pointer to the display only once they are over, so it goes to the display at once.
class BusyCursor
{
public:
    BusyCursor();
    ~BusyCursor();

    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

} // namespace nakazy
