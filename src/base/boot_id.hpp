// Which boot of the machine this is. Bytes that write() has returned live in
// the page cache until they reach the disk: they outlive a killed process
// but not a power cut. A record that claims such bytes carries the boot it
// was made in, so that after a reboot it is no longer believed.
#pragma once

#include <optional>
#include <string>

namespace tessavon {

// The kernel's random id of this boot (/proc/sys/kernel/random/boot_id),
// read once; nullopt when it cannot be read (then no claim past the last
// sync to disk is believed).
const std::optional<std::string>& current_boot_id();

}  // namespace tessavon
