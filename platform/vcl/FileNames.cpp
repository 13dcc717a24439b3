/*
 * Cuts the folder part out of a file name by plain text search.
 */
#include "platform/vcl/FileNames.h"

namespace vcl {

std::string ExtractFilePath(const std::string& fileName) {
    // Whichever separator comes last wins: "C:\a\b.txt" gives "C:\a\", and "C:b.txt" gives "C:".
    const std::string::size_type cut = fileName.find_last_of("\\:");
    return cut == std::string::npos ? std::string() : fileName.substr(0, cut + 1);
}

} // namespace vcl
