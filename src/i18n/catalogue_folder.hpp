// Where gettext finds the program's compiled catalogues on Linux: the first of these folders that
// holds them (its English catalogue, which every build has):
//   1. `locale` beside the program: the build tree, where the tests run the program;
//   2. `../share/locale` from the program's folder: an install under any prefix, wherever it
//      was put (`cmake --install --prefix`, the Debian package's /usr);
//   3. the share/locale of the prefix the build was configured for.
#pragma once
#include <filesystem>

namespace velnor::i18n {

inline constexpr const char* DOMAIN = "velnor";

// `program` is the program file's absolute path (empty if unknown), `configured` the
// configured prefix's folder. The configured one when neither of the others holds catalogues.
std::filesystem::path catalogue_folder(const std::filesystem::path& program, const std::filesystem::path& configured);

}  // namespace velnor::i18n
