#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdexcept>

// A test certificate authority and server certificates it signs, as PEM files in a temporary
// folder: the service's stand-in presents them, the client trusts the authority through caFile.
class TestPki {
public:
    TestPki()
    {
        caKey_ = EVP_EC_gen("P-256");
        // Signed with its own key and without an issuer, which makes it self-signed.
        caCert_ = makeCert(caKey_, caKey_, nullptr, "Zorvane Test CA", nullptr, true);
        save(caPath(), caCert_);
        makeServer("server", "IP:127.0.0.1,DNS:localhost", caCert_, caKey_);
        makeServer("othername", "DNS:other.invalid", caCert_, caKey_);
        // The same names, signed by an authority nobody trusts.
        EVP_PKEY* strangerKey = EVP_EC_gen("P-256");
        // This authority is never written to a file, so no client can be pointed at it. It can be
        // freed right after signing, because the server certificate holds its own copy of the
        // issuer's name.
        X509* stranger = makeCert(strangerKey, strangerKey, nullptr, "Stranger CA", nullptr, true);
        makeServer("stranger", "IP:127.0.0.1,DNS:localhost", stranger, strangerKey);
        X509_free(stranger);
        EVP_PKEY_free(strangerKey);
    }
    ~TestPki()
    {
        X509_free(caCert_);
        EVP_PKEY_free(caKey_);
    }
    // Made once, before the tests point TMPDIR into their own folders (TestPki.cpp).
    static TestPki& instance()
    {
        static TestPki pki;
        return pki;
    }
    QString caPath() const { return dir_.path() + QStringLiteral("/ca.pem"); }
    QString certPath(const char* name) const { return dir_.path() + QLatin1Char('/') + QLatin1String(name) + ".crt"; }
    QString keyPath(const char* name) const { return dir_.path() + QLatin1Char('/') + QLatin1String(name) + ".key"; }

private:
    // Builds and signs one certificate, which the caller must free. A null issuer means
    // self-signed, and a null san leaves out the server extensions.
    static X509* makeCert(EVP_PKEY* key, EVP_PKEY* signKey, X509* issuer, const char* cn, const char* san, bool ca)
    {
        // Certificates from one issuer need distinct serial numbers; the counter gives the
        // authority 1 and its two servers 2 and 3.
        static long serial = 1;
        X509* x = X509_new();
        // The field counts from zero, so 2 means X.509 version 3, the one that allows extensions.
        X509_set_version(x, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(x), serial++);
        // Starts an hour in the past, so a slightly late clock does not make the certificate not
        // yet valid.
        X509_gmtime_adj(X509_getm_notBefore(x), -3600);
        X509_gmtime_adj(X509_getm_notAfter(x), 3600L * 24 * 30);
        X509_set_pubkey(x, key);
        X509_NAME* name = X509_get_subject_name(x);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
        X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : name);
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        // The "hash" key identifier below is computed from the subject certificate given here, so
        // its public key has to be set already.
        X509V3_set_ctx(&ctx, issuer ? issuer : x, x, nullptr, nullptr, 0);
        auto add = [&](int nid, const char* value) {
            X509_EXTENSION* e = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
            if (!e)
                throw std::runtime_error("bad extension");
            X509_add_ext(x, e, -1);
            X509_EXTENSION_free(e);
        };
        add(NID_basic_constraints, ca ? "critical,CA:TRUE" : "CA:FALSE");
        add(NID_key_usage, ca ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature,keyEncipherment");
        add(NID_subject_key_identifier, "hash");
        if (san) {
            add(NID_subject_alt_name, san);
            add(NID_ext_key_usage, "serverAuth");
        }
        // Has to come last: the signature covers the names, dates and extensions, and a later
        // change would invalidate it.
        if (!X509_sign(x, signKey, EVP_sha256()))
            throw std::runtime_error("cannot sign");
        return x;
    }
    void makeServer(const char* name, const char* san, X509* ca, EVP_PKEY* caKey)
    {
        EVP_PKEY* key = EVP_EC_gen("P-256");
        X509* cert = makeCert(key, caKey, ca, "zorvane test service", san, false);
        save(certPath(name), cert);
        // Written without a cipher or passphrase, so the server can load the key unattended.
        FILE* f = fopen(QFile::encodeName(keyPath(name)).constData(), "wb");
        PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
        fclose(f);
        X509_free(cert);
        EVP_PKEY_free(key);
    }
    static void save(const QString& path, X509* cert)
    {
        FILE* f = fopen(QFile::encodeName(path).constData(), "wb");
        PEM_write_X509(f, cert);
        fclose(f);
    }

    QTemporaryDir dir_;
    EVP_PKEY* caKey_ = nullptr;
    X509* caCert_ = nullptr;
};
