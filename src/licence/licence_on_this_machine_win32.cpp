// The licence check on this machine: the adapter probe and the dialog's own stages up to the
// machine line (not its encoding, which would bring the compressor along) give the facts, CNG
// verifies the signature.
#include "licence/licence_on_this_machine.h"

#include <windows.h>

#include "facts/network_adapter.h"
#include "facts/system_facts.h"
#include "licence/signature_cng.h"

namespace machinedata {
namespace {

void ProbeAdapterInto(MachineRecord& record) {
  ProbeNetworkAdapter(record.Slot(kSlotHardwareAddress), record.Slot(kSlotIpAddress),
                      record.Slot(kSlotGateway));
}

void CALLBACK ProbeAdapterWork(PTP_CALLBACK_INSTANCE, void* record, PTP_WORK) {
  ProbeAdapterInto(*static_cast<MachineRecord*>(record));
}

// The adapter probe as work of the process's thread pool, submitted when made. Under Wine the probe
// and the drive queries each wait on another process, so side by side they take the longer one's
// time. The owner waits for the callback to return before the work is closed: no callback runs on
// after the call, nor in a DLL that has been unloaded.
class AdapterProbeWork {
 public:
  explicit AdapterProbeWork(MachineRecord& record)
      : work_(CreateThreadpoolWork(ProbeAdapterWork, &record, nullptr)) {
    if (work_ != nullptr) SubmitThreadpoolWork(work_);
  }
  ~AdapterProbeWork() {
    if (work_ == nullptr) return;
    WaitForThreadpoolWorkCallbacks(work_, FALSE);
    CloseThreadpoolWork(work_);
  }
  AdapterProbeWork(const AdapterProbeWork&) = delete;
  AdapterProbeWork& operator=(const AdapterProbeWork&) = delete;
  bool Submitted() const { return work_ != nullptr; }

 private:
  PTP_WORK work_;
};

}  // namespace

void GatherMachineRecord(MachineRecord& record) {
  const AdapterProbeWork adapter_probe(record);
  if (!adapter_probe.Submitted()) ProbeAdapterInto(record);
  CollectSystemFacts(record);
}

void GatherMachineLine(MachineLine& machine_line) {
  MachineRecord record;
  GatherMachineRecord(record);
  JoinMachineRecord(record, machine_line);
}

LicenceCheck CheckLicenceOnThisMachine(std::string_view text, const PublicKey& key,
                                       std::string_view expected_product, int32_t today) {
  MachineLine machine_line;
  GatherMachineLine(machine_line);
  return CheckLicence(text, key, VerifyP256SignatureWithCng, expected_product, today,
                      TrimTrailingBlanks(machine_line.Chars()));
}

}  // namespace machinedata
