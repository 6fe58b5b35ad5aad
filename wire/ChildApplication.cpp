/*
 * Gives QCoreApplication arguments with static storage, since it keeps references to them.
 */
#include "ChildApplication.h"

namespace nakazy {

namespace {

int argc = 1;
char name[] = "nakazy-server";
char* argv[] = {name, nullptr};

} // namespace

ChildApplication::ChildApplication() : QCoreApplication(argc, argv) {}

} // namespace nakazy
