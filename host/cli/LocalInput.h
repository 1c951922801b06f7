// Reads what a subcommand sends from a local file or from standard input.
//
// Thread-safety: stateless functions.
#ifndef ZYLVNDHAL_CLI_LOCALINPUT_H
#define ZYLVNDHAL_CLI_LOCALINPUT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ExitStatus.h"
#include "OutgoingBytes.h"

namespace zylvndhal::cli {

/** The name that stands for standard input. */
inline constexpr char kStdinName[] = "-";

enum class InputStatus {
    kRead,
    /** The file named cannot be opened: a bad argument. */
    kCannotOpen,
    /** Reading failed part way. */
    kCannotRead,
    /** More than the bound. */
    kTooLarge,
};

/**
 * Reads all bytes of a file, or of standard input for "-".
 * @param maxBytes more than this is an error, so a huge input is never held
 * @param error    set to a sentence naming the source unless kRead is returned
 */
InputStatus readLocalInput(const std::string& source, size_t maxBytes, std::vector<uint8_t>* bytes,
                           std::string* error);

/**
 * As readLocalInput, for bytes a call sends as its byte vector: a regular
 * file is read straight into memory the transport lends, which the call then
 * sends without a copy.
 */
InputStatus readLocalInputToSend(const std::string& source, size_t maxBytes, OutgoingBytes* bytes,
                                 std::string* error);

/** How the tool exits when reading failed that way. */
ExitStatus exitStatusOf(InputStatus status);

/** The source as messages name it: the file name, or "standard input". */
std::string sourceName(const std::string& source);

}  // namespace zylvndhal::cli

#endif  // ZYLVNDHAL_CLI_LOCALINPUT_H
