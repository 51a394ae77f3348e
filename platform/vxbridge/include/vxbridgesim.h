#pragma once

// Control of the simulated probe bus behind our libvxbridge.so, for tests that
// run in the same process as the library. The bus outlives every IVxBridge
// object: probes, their state and the call journal stay while library objects
// are released and created again.
//
// Probes are named by their device name or, failing that, their serial number.
// Functions returning int give 0 on success and a negative VxBridgeResult on
// failure; vxbsim_lastError() then says why.

#include "ivxbridge.h"

#include <cstddef>
#include <string>

extern "C" {

// Replaces the whole bus with the configuration in the JSON text and restarts
// the clock of its timed events. Probes present before leave (removal
// callbacks), probes present in the new one arrive.
VXBRIDGE_API int vxbsim_loadConfig(const char* json_text);

// As vxbsim_loadConfig() with the file at path; a null path takes the default
// location: $VXBRIDGE_SIM_CONFIG, else vxbridge-sim.json beside the library.
VXBRIDGE_API int vxbsim_loadConfigFile(const char* path);

// Adds one probe (a JSON object as in the configuration's "probes"); unless it
// says "present": false it arrives now.
VXBRIDGE_API int vxbsim_addProbe(const char* probe_json);

// A configured probe arrives on or leaves the bus now. Arriving while present
// and leaving while absent change nothing.
VXBRIDGE_API int vxbsim_arrive(const char* probe);
VXBRIDGE_API int vxbsim_remove(const char* probe);

// Merges the JSON object patch into the probe's configuration: objects merge
// key by key, other values replace, null removes a key. This sets answers,
// failures, demanded open results and state alike. Its name cannot change.
VXBRIDGE_API int vxbsim_updateProbe(const char* probe, const char* patch_json);

// Copies the probe's configuration with its present state (powered, voltage,
// firmware, open results still due) as JSON into buffer. Returns the length of
// the whole text; it fits when that is below size.
VXBRIDGE_API std::size_t vxbsim_readProbe(const char* probe, char* buffer, std::size_t size);

// Hands the text, exactly as given, to every log callback whose level admits
// level, through the library's thread.
VXBRIDGE_API int vxbsim_emitLog(VxBridgeLogLevel level, const char* text);

// Waits until every callback posted so far has returned, at most timeout_ms.
// Returns VxBridgeErrFailed when the time ran out. Not to be called from a
// callback.
VXBRIDGE_API int vxbsim_waitDelivered(unsigned int timeout_ms);

// The journal of library calls, oldest first, one line each, for instance
// openDevice("Tarrik3-01") or getPowerControlParam(7, 4096, 0). Returns the
// length of the whole text; it fits when that is below size.
VXBRIDGE_API std::size_t vxbsim_readJournal(char* buffer, std::size_t size);
VXBRIDGE_API void vxbsim_clearJournal(void);

// Why the last failed control call failed; empty after a success.
VXBRIDGE_API std::size_t vxbsim_lastError(char* buffer, std::size_t size);

} // extern "C"

namespace vxbsim {

// Reads a text through one of the copy-out functions above, growing the buffer
// until the whole text fits.
template<typename Reader>
inline std::string readText(Reader reader)
{
    std::string text(256, '\0');
    for (;;) {
        const std::size_t length = reader(&text[0], text.size());
        if (length < text.size()) {
            text.resize(length);
            return text;
        }
        text.assign(length + 1, '\0');
    }
}

inline std::string journal()
{
    return readText([](char* b, std::size_t n) { return vxbsim_readJournal(b, n); });
}

inline std::string lastError()
{
    return readText([](char* b, std::size_t n) { return vxbsim_lastError(b, n); });
}

inline std::string readProbe(const char* probe)
{
    return readText([probe](char* b, std::size_t n) { return vxbsim_readProbe(probe, b, n); });
}

} // namespace vxbsim
