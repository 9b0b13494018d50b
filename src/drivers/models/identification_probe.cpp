/*
 * Matches models to wake-up ways and reads their identification over a link that is already up.
 * Read takes the KWP or the legacy path by the driver the row points to, and both go through
 * caches kept in the probe, so trying many models costs few exchanges. The caches describe one ECU
 * on one link, so a new link needs a new probe.
 */
#include "drivers/models/identification_probe.h"

#include "drivers/kwp/kwp_driver.h"
#include "drivers/kwp_exchange.h"
#include "drivers/legacy/legacy_driver.h"

namespace korvex {

namespace {

WakeUpKind LegacyKind(LegacyWakeUp wakeUp) {
  switch (wakeUp) {
    case LegacyWakeUp::WakeNone:
      return WakeUpKind::LegacyNone;
    case LegacyWakeUp::WakeDirect:
      return WakeUpKind::LegacyDirect;
    case LegacyWakeUp::WakeOnSync:
      return WakeUpKind::LegacyOnSync;
  }
  return WakeUpKind::LegacyNone;
}

}  // namespace

bool WakesBy(const ModelRow& row, const WakeUpWay& way) {
  // The way's address plays no part for the older models; only the kind counts.
  if (row.legacy) return LegacyKind(row.legacy->link.wakeUp) == way.kind;
  if (!row.kwp) return false;
  const LinkProfile& link = row.kwp->link;
  switch (way.kind) {
    case WakeUpKind::FastInit:
      return link.wakeUp == WakeUpChoice::BySetting;
    case WakeUpKind::FiveBaud:
      // The address must match as well, since the same 5 baud wake-up with another address is a
      // different way.
      return link.fiveBaudAddress == way.address;
    default:
      return false;
  }
}

std::optional<std::string> IdentificationProbe::Read(const ModelRow& row) {
  if (row.kwp) {
    const KwpIdentification& id = row.kwp->identification;
    const LinkAnswer answer = KwpAnswer(id.request);
    // Too short an answer counts as none, so the lines function can rely on the minimum length.
    if (answer.result < id.minimumBytes) return std::nullopt;
    return id.lines(answer.response.data(), answer.Readable());
  }
  if (!row.legacy) return std::nullopt;
  const LegacyIdentRule& rule = row.legacy->identification;
  std::vector<int> replies;
  for (int address = rule.first; address <= rule.last; ++address) {
    const int reply = LegacyReply(address);
    if (reply < 0) return std::nullopt;
    replies.push_back(reply);
  }
  return LegacyIdentificationText(rule, replies);
}

LinkAnswer IdentificationProbe::KwpAnswer(const uint8_t (&request)[2]) {
  const std::array<uint8_t, 2> key{request[0], request[1]};
  for (const auto& [asked, answer] : kwpAnswers_) {
    // Failed answers are kept as well, so a request that several models share is not repeated
    // after a failure.
    if (asked == key) return answer;
  }
  const LinkAnswer answer = KwpExchange(request, 2);
  kwpAnswers_.emplace_back(key, answer);
  return answer;
}

int IdentificationProbe::LegacyReply(int address) {
  // From the first unanswered address upwards nothing is sent any more. If 0x3F failed for one
  // model, a model ending at 0x3E can still be read in full from the known replies.
  if (address >= legacyUnanswered_) return ResultTimeout;
  if (const auto known = legacyReplies_.find(address); known != legacyReplies_.end()) {
    return known->second;
  }
  const int reply = LegacyTransceive(address);
  if (reply < 0) {
    // Only reached below the old limit, so the limit can only go down.
    legacyUnanswered_ = address;
  } else {
    legacyReplies_[address] = reply;
  }
  return reply;
}

}  // namespace korvex
