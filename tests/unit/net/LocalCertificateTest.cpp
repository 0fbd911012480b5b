#include "net/LocalCertificate.h"

#include "net/TlsContext.h"
#include "tests/fakes/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace corvanthelix::testing {
namespace {

using Outcome = LocalCertificate::Outcome;

struct X509Free {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Certificate = std::unique_ptr<X509, X509Free>;
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

Certificate pemCertificate(const std::string& pem) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
    return Certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

Certificate derCertificate(const std::string& der) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    Certificate certificate(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    EXPECT_EQ(p, reinterpret_cast<const unsigned char*>(der.data()) + der.size()) << "nothing after the DER";
    return certificate;
}

Key pemKey(const std::string& pem) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
    return Key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

mode_t modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

std::vector<std::string> folderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

std::string fileIn(const std::string& folder, const char* name) { return TempFolder::read(folder + "/" + name); }

// The three files form one set: the key signs for the certificate, the DER copy is the same
// certificate, and the TLS port accepts the pair.
void expectOneSet(const std::string& folder) {
    Certificate certificate = pemCertificate(fileIn(folder, LocalCertificate::kCertificateName));
    Certificate copy = derCertificate(fileIn(folder, LocalCertificate::kDerName));
    Key privateKey = pemKey(fileIn(folder, LocalCertificate::kKeyName));
    ASSERT_TRUE(certificate && copy && privateKey);
    EXPECT_EQ(X509_cmp(certificate.get(), copy.get()), 0) << "the DER copy names another certificate";
    EXPECT_EQ(X509_check_private_key(certificate.get(), privateKey.get()), 1);
    TlsContext server = TlsContext::create(TlsContext::Side::Server);
    EXPECT_TRUE(server.loadCertificate(folder + "/" + LocalCertificate::kCertificateName,
                                       folder + "/" + LocalCertificate::kKeyName));
    EXPECT_EQ(modeOf(folder + "/" + LocalCertificate::kKeyName), 0600u);
}

class LocalCertificateTest : public ::testing::Test {
protected:
    std::string key() const { return fileIn(home_.path(), LocalCertificate::kKeyName); }
    std::string pem() const { return fileIn(home_.path(), LocalCertificate::kCertificateName); }
    std::string der() const { return fileIn(home_.path(), LocalCertificate::kDerName); }

    TempFolder home_;
};

TEST_F(LocalCertificateTest, FirstCallMakesACertificateForTheLoopbackNamesAndTheSecondKeepsIt) {
    ASSERT_EQ(LocalCertificate::ensure(home_.path()), Outcome::Made);
    expectOneSet(home_.path());
    EXPECT_EQ(folderEntries(home_.path()),
              (std::vector<std::string>{"cert.server.der", "cert.server.pem", "key.server.pem"}))
        << "no temporary file is left behind";

    Certificate certificate = pemCertificate(pem());
    ASSERT_TRUE(certificate);
    // Clients match the host they connected to against the alternative names.
    EXPECT_EQ(X509_check_host(certificate.get(), "localhost", 0, 0, nullptr), 1);
    EXPECT_EQ(X509_check_ip_asc(certificate.get(), "127.0.0.1", 0), 1);
    EXPECT_EQ(X509_check_ip_asc(certificate.get(), "::1", 0), 1);
    EXPECT_NE(X509_check_host(certificate.get(), "example.com", 0, 0, nullptr), 1);
    EXPECT_NE(X509_check_ip_asc(certificate.get(), "127.0.0.2", 0), 1);
    // A server certificate, not a CA, valid now and signed by its own key.
    EXPECT_EQ(X509_check_ca(certificate.get()), 0);
    EXPECT_EQ(X509_check_purpose(certificate.get(), X509_PURPOSE_SSL_SERVER, 0), 1);
    EXPECT_LT(X509_cmp_current_time(X509_get0_notBefore(certificate.get())), 0);
    EXPECT_GT(X509_cmp_current_time(X509_get0_notAfter(certificate.get())), 0);
    EXPECT_EQ(X509_verify(certificate.get(), X509_get0_pubkey(certificate.get())), 1);

    const std::string keyBefore = key(), pemBefore = pem(), derBefore = der();
    EXPECT_EQ(LocalCertificate::ensure(home_.path()), Outcome::Kept);
    EXPECT_EQ(key(), keyBefore);
    EXPECT_EQ(pem(), pemBefore);
    EXPECT_EQ(der(), derBefore);
}

TEST_F(LocalCertificateTest, EachInstallationHasItsOwnKeyAndSerial) {
    TempFolder other;
    ASSERT_EQ(LocalCertificate::ensure(home_.path()), Outcome::Made);
    ASSERT_EQ(LocalCertificate::ensure(other.path()), Outcome::Made);
    Key first = pemKey(key());
    Key second = pemKey(TempFolder::read(other.file(LocalCertificate::kKeyName)));
    ASSERT_TRUE(first && second);
    EXPECT_NE(EVP_PKEY_eq(first.get(), second.get()), 1);
    Certificate a = pemCertificate(pem());
    Certificate b = pemCertificate(TempFolder::read(other.file(LocalCertificate::kCertificateName)));
    EXPECT_NE(ASN1_INTEGER_cmp(X509_get0_serialNumber(a.get()), X509_get0_serialNumber(b.get())), 0);
}

// Any subset of the files gone (a crash between two writes, a user deleting one): the next call
// completes the set, keeps every key it finds, and keeps a certificate only together with its key.
TEST(LocalCertificate, MissingFilesAreCompletedAroundTheKeptOnes) {
    struct Case {
        const char* name;
        std::vector<const char*> removed;
        Outcome outcome;
        bool keyKept;
        bool certificateKept;
    };
    const std::vector<Case> cases = {
        {"DER copy", {LocalCertificate::kDerName}, Outcome::Completed, true, true},
        {"certificate", {LocalCertificate::kCertificateName}, Outcome::Completed, true, false},
        {"certificate and DER", {LocalCertificate::kCertificateName, LocalCertificate::kDerName}, Outcome::Completed, true, false},
        {"key", {LocalCertificate::kKeyName}, Outcome::Made, false, false},
        {"key and DER", {LocalCertificate::kKeyName, LocalCertificate::kDerName}, Outcome::Made, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        ASSERT_EQ(LocalCertificate::ensure(folder.path()), Outcome::Made);
        const std::string keyBefore = TempFolder::read(folder.file(LocalCertificate::kKeyName));
        const std::string pemBefore = TempFolder::read(folder.file(LocalCertificate::kCertificateName));
        for (const char* name : c.removed) std::filesystem::remove(folder.file(name));
        EXPECT_EQ(LocalCertificate::ensure(folder.path()), c.outcome);
        EXPECT_EQ(TempFolder::read(folder.file(LocalCertificate::kKeyName)) == keyBefore, c.keyKept);
        EXPECT_EQ(TempFolder::read(folder.file(LocalCertificate::kCertificateName)) == pemBefore, c.certificateKept);
        expectOneSet(folder.path());
    }
}

TEST_F(LocalCertificateTest, ACertificateTheUserPutInPlaceIsKeptAndTheDerCopyFollowsIt) {
    TempFolder theirs;
    ASSERT_EQ(LocalCertificate::ensure(home_.path()), Outcome::Made);
    ASSERT_EQ(LocalCertificate::ensure(theirs.path()), Outcome::Made);
    const std::string oldDer = der();
    for (const char* name : {LocalCertificate::kCertificateName, LocalCertificate::kKeyName})
        std::filesystem::copy_file(theirs.file(name), home_.file(name), std::filesystem::copy_options::overwrite_existing);

    EXPECT_EQ(LocalCertificate::ensure(home_.path()), Outcome::Completed);
    EXPECT_EQ(pem(), fileIn(theirs.path(), LocalCertificate::kCertificateName));
    EXPECT_EQ(key(), fileIn(theirs.path(), LocalCertificate::kKeyName));
    EXPECT_NE(der(), oldDer);
    expectOneSet(home_.path());
    EXPECT_EQ(LocalCertificate::ensure(home_.path()), Outcome::Kept);
}

TEST_F(LocalCertificateTest, UnusableKeyOrFolderFailsWithoutTouchingWhatIsThere) {
    const std::string garbage = "-----BEGIN PRIVATE KEY-----\nbm90IGEga2V5\n-----END PRIVATE KEY-----\n";
    home_.write(LocalCertificate::kKeyName, garbage);
    EXPECT_EQ(LocalCertificate::ensure(home_.path()), Outcome::Failed);
    EXPECT_EQ(key(), garbage);
    EXPECT_EQ(folderEntries(home_.path()), std::vector<std::string>{"key.server.pem"});

    EXPECT_EQ(LocalCertificate::ensure(home_.file("no such folder")), Outcome::Failed);
    home_.write("plain file", "x");
    EXPECT_EQ(LocalCertificate::ensure(home_.file("plain file")), Outcome::Failed);
}

} // namespace
} // namespace corvanthelix::testing
