#pragma once

#include "serverlink/Engine.h"
#include "wire/ServerConfig.h"

#include <memory>
#include <string>

// What the library of the remote side gives: its file's name, and the one function looked up in
// it. The library and the program are built together, so the C++ types pass as they are.
inline constexpr const char* kRemoteModuleFile = "libnakazy-remote.so";
inline constexpr const char* kRemoteModuleMaker = "nakazy_make_remote_engine";
inline constexpr const char* kRemoteModuleListLine = "nakazy_in_force_list_line";

extern "C" void nakazy_make_remote_engine(const nakazy::remote::ServerSettings& settings,
                                          std::shared_ptr<nakazy::Engine>& engine);
using RemoteModuleMaker = decltype(&nakazy_make_remote_engine);
extern "C" void nakazy_in_force_list_line(const std::string& folder, std::string& line);
using RemoteModuleListLine = decltype(&nakazy_in_force_list_line);
