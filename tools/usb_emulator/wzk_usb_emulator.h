// Hooks of the emulated instrument for tests that link it in place of
// libusb-1.0. Programs run with LD_PRELOAD need none of them: the emulator
// reads its profiles from WZK_EMULATOR_PROFILE (paths separated by ':').
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Reads the profiles again at the next libusb_init, even when
// WZK_EMULATOR_PROFILE has not changed: the instruments start afresh.
void wzk_emulator_reload(void);

// Device references held outside the emulator's contexts (from device lists
// not yet freed, libusb_ref_device, open handles). 0 when nothing leaks.
int wzk_emulator_outstanding_refs(void);

// Handles opened and not yet closed.
int wzk_emulator_open_handles(void);

#ifdef __cplusplus
}
#endif
