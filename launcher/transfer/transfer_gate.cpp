#include "launcher/transfer/transfer_gate.h"

namespace transfer {

TransferGate& transferGate() {
    static TransferGate gate;
    return gate;
}

}  // namespace transfer
