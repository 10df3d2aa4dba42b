// Addresses the HTTP client refuses before anything is sent.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/http.hpp"
#include "fixtures/tls/run_coroutine.hpp"

namespace vn::base {
namespace {

// Each address must be refused with exactly this text. Only the non-HTTP schemes name the address
// in the error, and that name stops before the "?", so the query part never appears in it.
TEST(HttpGet, AnUnusableAddressIsABuilderError) {
  struct Case {
    std::string url;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {"", "builder error"},
           {"not a url", "builder error"},
           {"https://bad host/x?token=secret", "builder error"},
           {"https://example.invalid:99999/x?token=secret", "builder error"},
           {"ftp://127.0.0.1/file?token=secret", "builder error for url (ftp://127.0.0.1/file)"},
           {"file:///etc/passwd?token=secret", "builder error for url (file:///etc/passwd)"},
       }) {
    // The second argument is left empty for every case, so only the address decides the outcome.
    auto r = test::run_coroutine(http_get(c.url, std::nullopt));
    ASSERT_FALSE(r.ok()) << c.url;
    EXPECT_EQ(r.error(), c.error) << c.url;
  }
}

}  // namespace
}  // namespace vn::base
