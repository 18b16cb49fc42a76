#pragma once
// What the statement builders of uploads and scans need of the login: the envelope values and
// a copy of the session (customer id, account mode, station code). A worker takes one snapshot
// per batch, so a login in between never mixes two sessions into one batch.
#include "server/envelope.h"
#include "server/session.h"

namespace orvane::records {

struct StatementContext {
  server::EnvelopeContext envelope;
  server::ServerSession session;
};

}  // namespace orvane::records
