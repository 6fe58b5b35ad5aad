#pragma once

#include <ctime>
#include <memory>
#include <openssl/bio.h>
#include <openssl/x509.h>
#include <string>
#include <vector>

// libcrypto's certificates and files as owned objects, and what the gate and the checks of the
// office's files both read from them.
namespace nakazy::remote::detail {

struct FileCloser
{
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using OpenFile = std::unique_ptr<BIO, FileCloser>;

struct CertificateFree
{
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using Certificate = std::unique_ptr<X509, CertificateFree>;

// A certificate's or a list's time as seconds since the epoch; 0 when there is none.
std::time_t timeOf(const ASN1_TIME* time);

// Every certificate of a PEM file; empty when it cannot be read.
std::vector<Certificate> certificatesIn(const std::string& path);

} // namespace nakazy::remote::detail
