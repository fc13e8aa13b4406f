#pragma once
// What the KeepAlive timer does at each tick: holds off the desktop's idle timer.

namespace corvimo {

class KeepAlive {
public:
    virtual ~KeepAlive() = default;
    virtual void hold_off_idle() = 0;
};

// Tells the session's screen saver that the user is active (org.freedesktop.ScreenSaver
// SimulateUserActivity); does nothing where there is no session bus or no D-Bus support.
class ScreenSaverKeepAlive final : public KeepAlive {
public:
    void hold_off_idle() override;
};

}  // namespace corvimo
