// The tests' one door into warble's inside: the forms its kernels run.
#pragma once

#include "effects/warble/pvocpitch.h"

namespace warble {

struct TestAccess {
    static pvocpitch::Simd& simd(pvocpitch& fx) { return fx.simd; }
    static pvocpitch::BankLoop& bankLoop(pvocpitch& fx) { return fx.bankLoop; }
};

}  // namespace warble
