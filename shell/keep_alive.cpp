#include "shell/keep_alive.h"

#ifdef CORVIMO_HAVE_DBUS
#include <QDBusConnection>
#include <QDBusMessage>
#endif

namespace corvimo {

void ScreenSaverKeepAlive::hold_off_idle() {
#ifdef CORVIMO_HAVE_DBUS
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    // Sent without waiting for a reply, so a slow or missing screen saver never holds the window.
    bus.send(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.ScreenSaver"),
                                            QStringLiteral("/org/freedesktop/ScreenSaver"),
                                            QStringLiteral("org.freedesktop.ScreenSaver"),
                                            QStringLiteral("SimulateUserActivity")));
#endif
}

}  // namespace corvimo
