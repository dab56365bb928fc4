#pragma once

namespace Platform {
// How the application presents itself. This system has no Dock: "regular" lets the main window
// show, "accessory" keeps only the tray item. The policy is recorded, so the windows and the
// tests can read it back.
enum class ActivationPolicy { regular, accessory };

ActivationPolicy activationPolicy();
void setActivationPolicy(ActivationPolicy policy);
} // namespace Platform
