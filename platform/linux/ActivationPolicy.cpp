#include "platform/ActivationPolicy.h"

#include <atomic>

namespace Platform {
namespace {
// A process starts as a regular application until it says otherwise.
std::atomic<ActivationPolicy> current{ActivationPolicy::regular};
} // namespace

ActivationPolicy activationPolicy() {
    return current.load();
}

void setActivationPolicy(ActivationPolicy policy) {
    current.store(policy);
}
} // namespace Platform
