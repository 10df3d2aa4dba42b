/*
 * Checks that the built-in root certificate text parses as exactly one PEM certificate, ends in a
 * newline followed by a NUL, and has a fixed SHA-256 fingerprint.
 */
#include <gtest/gtest.h>

#include <string>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "engine/root_ca.hpp"

namespace vn::engine {
namespace {

TEST(RootCa, IsTheIsrgRootX1CertificateAsOnePemText) {
  EXPECT_EQ(ROOT_CA_PEM.size(), 1939u);
  EXPECT_EQ(ROOT_CA_PEM.back(), '\n');
  EXPECT_EQ(ROOT_CA_PEM.data()[ROOT_CA_PEM.size()], '\0');  // handed to the engine as a C text

  BIO* bio = BIO_new_mem_buf(ROOT_CA_PEM.data(), static_cast<int>(ROOT_CA_PEM.size()));
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  ASSERT_NE(cert, nullptr);
  // The memory BIO keeps its read position, so this second read starts after the first certificate
  // and returns null only if nothing further follows.
  EXPECT_EQ(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr), nullptr) << "one certificate only";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  ASSERT_EQ(X509_digest(cert, EVP_sha256(), digest, &length), 1);
  std::string hex;
  // Each digest byte becomes two uppercase hex digits, high half first, so a 32-byte SHA-256
  // digest gives 64 characters.
  for (unsigned int i = 0; i < length; ++i) {
    static const char* d = "0123456789ABCDEF";
    hex += d[digest[i] >> 4];
    hex += d[digest[i] & 15];
  }
  EXPECT_EQ(hex, "96BCEC06264976F37460779ACF28C5A7CFE8A3C0AAE11A8FFCEE05C0BDDF08C6");
  X509_free(cert);
  BIO_free(bio);
}

}  // namespace
}  // namespace vn::engine
