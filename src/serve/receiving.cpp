// The receiving steps, without HTTP.
#include "serve/receiving.h"

#include <chrono>
#include <cstdio>

namespace machinedata::serve {
namespace {

std::string_view DecodeErrorTextKey(DecodeError error) {
  switch (error) {
    case DecodeError::kEmpty:
      return "error.empty";
    case DecodeError::kNoPasteLine:
      return "error.no_paste_line";
    case DecodeError::kTooLong:
      return "error.too_long";
    case DecodeError::kEmptyFrame:
      return "error.empty_frame";
    case DecodeError::kNotProgramText:
      return "error.not_program_text";
    case DecodeError::kCutShort:
      return "error.cut_short";
    case DecodeError::kChanged:
      return "error.changed";
    case DecodeError::kNotMachineLine:
      return "error.not_machine_line";
    case DecodeError::kTooManyReadings:
      return "error.too_many_readings";
    case DecodeError::kNone:
    case DecodeError::kDecoderFault:
      break;
  }
  return "error.decoder_fault";
}

}  // namespace

ReceiveOutcome Receive(ReceiptStore& store, ReceiptRateLimit& limit, const std::string& client,
                       TextRequest request) {
  ReceiveOutcome outcome;
  if (!NormalizeReference(request.reference)) {
    outcome.refusal = Refusal::kBadReference;
    return outcome;
  }
  if (!limit.Allow(client, std::chrono::steady_clock::now())) {
    outcome.refusal = Refusal::kTooMany;
    return outcome;
  }
  outcome.decoded = DecodePastedText(request.text);
  if (outcome.decoded.status == DecodeStatus::kInvalid) {
    outcome.refusal = Refusal::kUnreadable;
    return outcome;
  }
  Receipt& receipt = outcome.receipt;
  receipt.reference = std::move(request.reference);
  receipt.client_address = client;
  receipt.status = outcome.decoded.status;
  receipt.readings = std::move(outcome.decoded.readings);
  receipt.text = std::move(request.text);
  std::string error;
  if (!store.Add(receipt, error)) {
    std::fprintf(stderr, "pasteline serve: a receipt could not be stored: %s\n", error.c_str());
    outcome.refusal = Refusal::kStoreUnavailable;
  }
  return outcome;
}

std::string_view RefusalText(Language language, Refusal refusal, DecodeError error) {
  switch (refusal) {
    case Refusal::kBadReference:
      return PageText(language, "error.reference");
    case Refusal::kTooMany:
      return PageText(language, "error.too_many");
    case Refusal::kStoreUnavailable:
      return PageText(language, "error.store");
    case Refusal::kTooLarge:
      return PageText(language, "error.too_large");
    case Refusal::kUnreadable:
    case Refusal::kNone:
      break;
  }
  return PageText(language, DecodeErrorTextKey(error));
}

}  // namespace machinedata::serve
