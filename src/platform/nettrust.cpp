/*
 * Identifies an https server by a host-and-port key and verifies a received certificate chain with
 * OpenSSL against a CA file. ChainTrusted uses the same key to refuse addresses that are not
 * https, then fills a fresh store from the file and verifies with the host as the expected name. A
 * failure at any step gives false.
 */
#include "platform/nettrust.h"

#include <QFile>
#include <QHostAddress>
#include <QUrl>

#include <memory>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

namespace NetTrust {

namespace {
QString ServerKey(const QString& url) {
    const QUrl u(url);
    if (u.scheme() != QLatin1String("https") || u.host().isEmpty()) return {};
    return u.host().toLower() + QLatin1Char(':') + QString::number(u.port(443));
}
}  // namespace

bool SameServer(const QString& a, const QString& b) {
    const QString key = ServerKey(a);
    // Two addresses that are not https both have an empty key, which must not count as a match.
    return !key.isEmpty() && key == ServerKey(b);
}

bool ChainTrusted(const QString& caFile, const QString& url, const QList<QByteArray>& chain) {
    const QString host = QUrl(url).host();
    if (caFile.isEmpty() || chain.isEmpty() || ServerKey(url).isEmpty()) return false;
    const auto decode = [](const QByteArray& der) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(der.constData());
        return d2i_X509(nullptr, &bytes, der.size());
    };
    const std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), X509_STORE_free);
    const std::unique_ptr<X509, decltype(&X509_free)> leaf(decode(chain.front()), X509_free);
    const std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509)*)> others(sk_X509_new_null(), [](STACK_OF(X509) * s) {
        sk_X509_pop_free(s, X509_free);
    });
    // Declared last so it is freed first: the context keeps plain pointers to the store, leaf and
    // stack, which it does not own.
    const std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> check(X509_STORE_CTX_new(),
                                                                                X509_STORE_CTX_free);
    if (!store || !leaf || !others || !check) return false;
    if (X509_STORE_load_file(store.get(), QFile::encodeName(caFile).constData()) != 1) return false;
    for (qsizetype i = 1; i < chain.size(); ++i) {
        X509* c = decode(chain[i]);
        if (!c) return false;
        // A successful push hands the certificate to the stack, whose deleter frees it; after a
        // failed one it is still ours.
        if (sk_X509_push(others.get(), c) <= 0) {
            X509_free(c);
            return false;
        }
    }
    if (X509_STORE_CTX_init(check.get(), store.get(), leaf.get(), others.get()) != 1) return false;
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(check.get());
    // As libcurl checks a transfer against the same file: a certificate of
    // the file ends the chain even when it is not a root.
    X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_PARTIAL_CHAIN);
    X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
    const QByteArray name = host.toUtf8();
    // Certificates list IP addresses apart from DNS names, so a literal address needs the IP
    // check.
    const bool named = QHostAddress(host).isNull() ? X509_VERIFY_PARAM_set1_host(param, name.constData(), 0) == 1
                                                   : X509_VERIFY_PARAM_set1_ip_asc(param, name.constData()) == 1;
    return named && X509_verify_cert(check.get()) == 1;
}

}  // namespace NetTrust
