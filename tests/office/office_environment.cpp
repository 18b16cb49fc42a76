#include "office_fixture.h"

namespace orvane::print::test_support {

OfficeEnvironment& environment() {
  static OfficeEnvironment* env =
      static_cast<OfficeEnvironment*>(::testing::AddGlobalTestEnvironment(new OfficeEnvironment));
  return *env;
}

namespace {
// Registered before main runs the tests.
const OfficeEnvironment& registered = environment();
}  // namespace

}  // namespace orvane::print::test_support
