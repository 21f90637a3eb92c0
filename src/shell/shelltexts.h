// Messages of the registration dialog.
#pragma once

#include <string_view>

namespace res {

// OK with a program path that the file managers' entries cannot hold; nothing is written.
inline constexpr std::string_view programpathrefused =
    "The program path cannot be registered. Enter a path that is not empty, does not begin with \"-\", "
    "and holds only UTF-8 text without line breaks or other control characters.";

// One line per file that OK could not write: "The file " + path + " could not be written."
inline constexpr std::string_view thefilecapital = "The file ";
inline constexpr std::string_view couldnotbewritten = " could not be written.";

}  // namespace res
