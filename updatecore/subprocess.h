// Processes: the running executable's own path, and starting a program
// that lives on without us.
#pragma once

#include <filesystem>
#include <string>

namespace tavir {

// Full path of the running executable; false when it cannot be had.
bool executablePath(std::filesystem::path* out);

// Starts `program` with no arguments in `workDir`, with this process's
// environment and the null device for its standard input, output and error.
// It is not waited for and is not tied to this process or its terminal.
bool startDetached(const std::filesystem::path& program, const std::filesystem::path& workDir,
                   std::string* err);

}  // namespace tavir
