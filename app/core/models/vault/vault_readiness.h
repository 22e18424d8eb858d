#pragma once

// Whether this device can encrypt and read the company's codes now, and if not, why.
enum class VaultReadiness
{
    Ready,
    NotSetUp,      // no device of the company is approved: the vault was never started
    NotAuthorised, // the vault runs, but this member's device here holds no usable key
};
