// File-name helpers of the class library.
#pragma once

#include <string>

namespace vcl {

// The drive and folder part of a file name, up to and including its last
// backslash or colon; empty when it has neither.
std::string ExtractFilePath(const std::string& fileName);

} // namespace vcl
