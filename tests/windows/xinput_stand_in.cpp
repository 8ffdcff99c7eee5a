// Stands in for xinput1_4.dll in the end-to-end tests: one pad, at user
// index 0, replaying a script of its states. TOVIK_PAD_SCRIPT names the
// script, one state a line:
//   at_ms buttons lx ly connected
// at_ms counted from the first call into this DLL; buttons as XInput's
// wButtons (0x1000 is A), lx and ly the left stick (Y points up), connected
// 1 or 0, then optionally reads: the pad answers that many reads of its slot
// with this state and is then pulled out until the next line, for an unplug
// that lands between two of the program's reads whatever their timing.
// Lines in time order; each state holds from its time until the next line's.
// Before the first line, or without a script, no pad is connected.
#include <windows.h>
#include <xinput.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct Step {
    unsigned long long at_ms;
    XINPUT_GAMEPAD pad;
    bool connected;
    unsigned reads;  // 0: as many as come
};

struct Script {
    std::vector<Step> steps;
    ULONGLONG start = 0;
};

Script read_script() {
    Script script;
    script.start = GetTickCount64();
    wchar_t path[MAX_PATH];
    DWORD n = GetEnvironmentVariableW(L"TOVIK_PAD_SCRIPT", path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return script;
    FILE* file = _wfopen(path, L"r");
    if (!file) return script;
    char line[256];
    while (std::fgets(line, sizeof line, file)) {
        unsigned long long at = 0;
        int buttons = 0, lx = 0, ly = 0, connected = 0;
        unsigned reads = 0;
        if (std::sscanf(line, "%llu %i %d %d %d %u", &at, &buttons, &lx, &ly, &connected, &reads) < 5) continue;
        Step step{.at_ms = at, .pad = {}, .connected = connected != 0, .reads = reads};
        step.pad.wButtons = static_cast<WORD>(buttons);
        step.pad.sThumbLX = static_cast<SHORT>(lx);
        step.pad.sThumbLY = static_cast<SHORT>(ly);
        script.steps.push_back(step);
    }
    std::fclose(file);
    return script;
}

}  // namespace

extern "C" __declspec(dllexport) DWORD WINAPI XInputGetState(DWORD user, XINPUT_STATE* state) {
    static const Script script = read_script();
    if (user >= XUSER_MAX_COUNT || !state) return ERROR_BAD_ARGUMENTS;
    unsigned long long now = GetTickCount64() - script.start;
    const Step* current = nullptr;
    DWORD packet = 0;
    for (const Step& step : script.steps) {
        if (step.at_ms > now) break;
        current = &step;
        ++packet;
    }
    if (user != 0 || !current || !current->connected) return ERROR_DEVICE_NOT_CONNECTED;
    // Reads of this line's state so far: while a pad stirs, the main thread
    // alone reads.
    static DWORD counted_packet = 0;
    static unsigned reads = 0;
    if (packet != counted_packet) counted_packet = packet, reads = 0;
    if (current->reads && reads++ >= current->reads) return ERROR_DEVICE_NOT_CONNECTED;
    state->dwPacketNumber = packet;
    state->Gamepad = current->pad;
    return ERROR_SUCCESS;
}
