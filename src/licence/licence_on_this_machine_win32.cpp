// The licence check on this machine: the adapter probe and the dialog's own stages up to the
// machine line (not its encoding, which would bring the compressor along) give the facts, CNG
// verifies the signature.
#include "licence/licence_on_this_machine.h"

#include "facts/network_adapter.h"
#include "facts/system_facts.h"
#include "licence/signature_cng.h"

namespace machinedata {

void GatherMachineLine(MachineLine& machine_line) {
  MachineRecord record;
  ProbeNetworkAdapter(record.Slot(kSlotHardwareAddress), record.Slot(kSlotIpAddress),
                      record.Slot(kSlotGateway));
  ComposeMachineLine(record, machine_line);
}

LicenceCheck CheckLicenceOnThisMachine(std::string_view text, const PublicKey& key,
                                       std::string_view expected_product, int32_t today) {
  MachineLine machine_line;
  GatherMachineLine(machine_line);
  return CheckLicence(text, key, VerifyP256SignatureWithCng, expected_product, today,
                      TrimTrailingBlanks(machine_line.Chars()));
}

}  // namespace machinedata
