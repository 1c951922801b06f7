// Reads what a subcommand sends from a local file or from standard input.
//
// Thread-safety: stateless functions.
#ifndef ZYLVNDHAL_CLI_LOCALINPUT_H
#define ZYLVNDHAL_CLI_LOCALINPUT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zylvndhal::cli {

/** The name that stands for standard input. */
inline constexpr char kStdinName[] = "-";

/**
 * Reads all bytes of a file, or of standard input for "-".
 * @param maxBytes more than this is an error, so a huge input is never held
 * @param error    set to a sentence naming the source when false is returned
 * @param tooLarge set to true when the input held more than maxBytes
 */
bool readLocalInput(const std::string& source, size_t maxBytes, std::vector<uint8_t>* bytes,
                    std::string* error, bool* tooLarge);

/** The source as messages name it: the file name, or "standard input". */
std::string sourceName(const std::string& source);

}  // namespace zylvndhal::cli

#endif  // ZYLVNDHAL_CLI_LOCALINPUT_H
