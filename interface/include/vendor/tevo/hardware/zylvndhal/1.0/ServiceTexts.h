// The texts of the service's log lines and answers that clients, operators'
// scripts and tests match. They are part of the service's behaviour: never
// reword, re-case or correct one, however odd it reads; a new text gets a
// new constant.
//
// Thread-safety: constants only.
#ifndef VENDOR_TEVO_HARDWARE_ZYLVNDHAL_V1_0_SERVICETEXTS_H
#define VENDOR_TEVO_HARDWARE_ZYLVNDHAL_V1_0_SERVICETEXTS_H

namespace vendor::tevo::hardware::zylvndhal::V1_0::texts {

// Dropbox paths and files.
inline constexpr char kPathNotCorrect[] = "[ERROR] Path is not correct";
inline constexpr char kCannotOpenOutputFile[] = "[ERROR] Can't open output file";
inline constexpr char kFailedToWriteFile[] = "[ERROR] Failed to write file";
inline constexpr char kWrongData[] = "[ERROR] wrong data";
inline constexpr char kInvalidParameter[] = "[ERROR] invalid parameter";
/** Followed by ": " and the name. */
inline constexpr char kReservedName[] = "[ERROR] Path uses a name reserved for the service";

// Why a dropbox call was refused, as the service tells its client in its figures.
inline constexpr char kPathRefusedText[] =
        "refused: a dropbox path must start with \"/\" and hold no \"..\"";
inline constexpr char kLinkRefusedText[] =
        "refused: a symbolic link stands on the path below the dropbox root";

// The shared-memory queue.
inline constexpr char kNoQueueAttached[] = "[ERROR] mFmqSync == nullptr";
inline constexpr char kQueueNotInitialized[] = "[ERROR] fmq not initialized";
inline constexpr char kQueueReadFailed[] = "[ERROR] Failed to read data from fmq";

// The network statistics spool; the store failure is followed by ": " and the reason.
inline constexpr char kInvalidData[] = "[ERROR] Invalid data";
inline constexpr char kCannotCreateSpool[] = "[ERROR] Can't create nwstats.tmp";
inline constexpr char kCannotStoreSpool[] = "[ERROR] Can't store nwstats.tmp";

// Version text, campaign and module commands.
inline constexpr char kVersionNotRegistered[] = "[ERROR] zyltr version is not registered";
inline constexpr char kParamIsEmpty[] = "[ERROR] param is empty";
inline constexpr char kParamIsInvalid[] = "[ERROR] param is invalid";
inline constexpr char kModuleTextInvalid[] = "[ERROR] moduleStr is invalid";
inline constexpr char kCampaignEntryMissing[] = "[ERROR] campaign entry point is not registered";
inline constexpr char kModuleEntryMissing[] = "[ERROR] module entry point is not registered";
inline constexpr char kStatusEntryMissing[] = "[ERROR] status entry point is not registered";

// debug(): the line before the help text that answers an unknown option.
inline constexpr char kInvalidOption[] = "Invalid option";

}  // namespace vendor::tevo::hardware::zylvndhal::V1_0::texts

#endif  // VENDOR_TEVO_HARDWARE_ZYLVNDHAL_V1_0_SERVICETEXTS_H
