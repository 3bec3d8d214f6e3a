/*
 * Serves scripted HTTPS answers on the loopback address from one background thread, with a key and
 * certificate made afresh by each server. The constructor prepares the certificate, the TLS
 * context, the listening socket and a wake pipe, and starts the thread last. serve() accepts one
 * connection at a time and handle() reads one request from it, records it, answers by its route
 * and ends the connection. The test's thread and the server's share the routes and the recorded
 * requests under mutex_, and the atomics stopping_ and connection_, through which the destructor
 * interrupts a wait or a transfer in progress.
 */
#include "TestHttpsServer.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <stdexcept>

namespace norvane::testing {

namespace {

// Turns a failed setup step into an exception, so a test stops with the step's name instead of
// running against a half-made server.
void require(bool ok, const char* what) {
    if (!ok) {
        throw std::runtime_error(std::string("test server: ") + what);
    }
}

// The certificate is given as both issuer and subject because it signs itself. The value "hash" is
// worked out from the subject's public key, so the key must be set before this is called.
// X509_add_ext stores a copy, which is why the extension is freed here.
void addExtension(X509* certificate, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    require(extension != nullptr, "certificate extension");
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// The phrase is only for people to read; clients act on the number, so a status not listed gets a
// placeholder.
std::string statusText(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 302:
            return "Found";
        case 304:
            return "Not Modified";
        case 404:
            return "Not Found";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

// Returns false once the connection can take no more, because the client left or the destructor
// shut the socket down. The endless route relies on this to stop.
bool writeAll(SSL* ssl, std::string_view data) {
    while (!data.empty()) {
        const int n = SSL_write(ssl, data.data(), static_cast<int>(data.size()));
        if (n <= 0) {
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

// Owns the OpenSSL objects. The free functions accept null, so this also cleans up when the
// constructor throws halfway. The context holds its own references to the key and certificate, so
// each is still freed here.
struct TestHttpsServer::Tls {
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    SSL_CTX* context = nullptr;
    ~Tls() {
        SSL_CTX_free(context);
        X509_free(certificate);
        EVP_PKEY_free(key);
    }
};

TestHttpsServer::TestHttpsServer() : tls_(std::make_unique<Tls>()) {
    // A client that hangs up mid-body must not end the test program.
    std::signal(SIGPIPE, SIG_IGN);

    tls_->key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    require(tls_->key != nullptr, "key");
    X509* cert = tls_->certificate = X509_new();
    // The field counts from zero: 2 means X.509 version 3, the version that allows extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Valid from an hour ago until a day from now, so a small clock difference does not make it
    // "not yet valid".
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, tls_->key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    // Being marked as a CA lets a client take this one certificate as its trust root. The
    // alternative name must be of the IP kind, since url() gives an address and not a host name.
    addExtension(cert, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert, NID_key_usage, "critical,digitalSignature,keyCertSign");
    addExtension(cert, NID_subject_alt_name, "IP:127.0.0.1");
    addExtension(cert, NID_subject_key_identifier, "hash");
    // Signing comes after all fields and extensions are set, as a later change would make the
    // signature wrong. X509_sign returns the signature's length, hence the test for more than
    // zero.
    require(X509_sign(cert, tls_->key, EVP_sha256()) > 0, "signature");

    BIO* pem = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(pem, cert);
    char* data = nullptr;
    // The pointer leads into the BIO's own buffer, which is not null-terminated: copy by length,
    // and before BIO_free.
    const long length = BIO_get_mem_data(pem, &data);
    certificatePem_.assign(data, static_cast<std::size_t>(length));
    BIO_free(pem);

    tls_->context = SSL_CTX_new(TLS_server_method());
    require(tls_->context != nullptr && SSL_CTX_use_certificate(tls_->context, cert) == 1 &&
                SSL_CTX_use_PrivateKey(tls_->context, tls_->key) == 1,
            "TLS context");

    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, so servers in parallel tests do not collide;
    // getsockname then tells which one it was.
    address.sin_port = 0;
    require(listener_ >= 0 &&
                ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                ::listen(listener_, 16) == 0,
            "listen");
    socklen_t size = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    require(::pipe2(wake_, O_CLOEXEC) == 0, "pipe");
    // Last, because serve() uses the context, the listener and the pipe at once. A client may
    // connect even before the thread runs: its connection waits in the listen queue.
    thread_ = std::thread([this] { serve(); });
}

// The flag is set before the wake byte, so a woken thread finds it set. Nobody reads the byte, so
// it ends a stalled route's wait and serve()'s next one alike. The descriptors are closed only
// after the join, when the thread can no longer use them.
TestHttpsServer::~TestHttpsServer() {
    stopping_ = true;
    (void)!::write(wake_[1], "x", 1);
    // Shut down, not closed: this makes a blocked read or write return, while the server thread
    // still owns the descriptor and closes it.
    if (const int connection = connection_.load(); connection >= 0) {
        ::shutdown(connection, SHUT_RDWR);
    }
    thread_.join();
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

// Replaces an earlier route for the same path, also while the server runs. A request already
// matched keeps its own copy.
void TestHttpsServer::route(const std::string& path, Route route) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(route);
}

// Nothing is put between port and path, so the path must begin with a slash.
std::string TestHttpsServer::url(std::string_view path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

// A copy, as the server thread may add to the list meanwhile. Requests are recorded before they
// are answered, so a client that has its answer finds its request here.
std::vector<TestHttpsServer::Request> TestHttpsServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void TestHttpsServer::serve() {
    while (!stopping_) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN) != 0) {
            continue;
        }
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            continue;
        }
        // Published before stopping_ is tested, while the destructor sets stopping_ before it
        // reads connection_. Whichever comes first, either this thread sees the stop or the
        // destructor sees the connection to shut down.
        connection_ = connection;
        if (!stopping_) {
            handle(connection);
        }
        // Cleared before the close, after which the system may give the same number to another
        // descriptor.
        connection_ = -1;
        ::close(connection);
    }
}

void TestHttpsServer::handle(int connection) {
    SSL* ssl = SSL_new(tls_->context);
    SSL_set_fd(ssl, connection);
    // For connections that got as far as a request: says goodbye in TLS before freeing. The early
    // returns only free, since a failed handshake or read leaves no session to close properly. The
    // socket itself is left to serve().
    const auto finish = [&] {
        SSL_shutdown(ssl);
        SSL_free(ssl);
    };
    if (SSL_accept(ssl) != 1) {
        // OpenSSL's error queue belongs to the thread, and this thread serves every connection, so
        // leftovers would be carried into the next one.
        ERR_clear_error();
        SSL_free(ssl);
        return;
    }
    std::string head;
    char buffer[4096];
    // Reads up to the blank line that ends the headers; a request body is not waited for. The
    // limit keeps a client that never sends that line from growing the buffer for ever.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        const int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n <= 0) {
            ERR_clear_error();
            SSL_free(ssl);
            return;
        }
        head.append(buffer, static_cast<std::size_t>(n));
    }

    Request request;
    const auto lineEnd = head.find("\r\n");
    const auto requestLine = head.substr(0, lineEnd);
    const auto firstSpace = requestLine.find(' ');
    const auto secondSpace = requestLine.find(' ', firstSpace + 1);
    request.method = requestLine.substr(0, firstSpace);
    // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the path is the 2 characters from 4,
    // "/a". A query stays part of the path, and so of the route's key.
    request.path = requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    for (std::size_t at = lineEnd + 2; at < head.size();) {
        const auto end = head.find("\r\n", at);
        const auto line = head.substr(at, end - at);
        if (line.empty()) {
            break;
        }
        if (const auto colon = line.find(':'); colon != std::string::npos) {
            auto key = line.substr(0, colon);
            std::transform(key.begin(), key.end(), key.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            const auto valueStart = line.find_first_not_of(' ', colon + 1);
            // "Range: bytes=3-" is stored as "range" with "bytes=3-". A repeated header keeps its
            // last value.
            request.headers[key] = valueStart == std::string::npos ? "" : line.substr(valueStart);
        }
        at = end + 2;
    }

    // The route is copied and the lock released before answering; a stalled or endless answer
    // would otherwise block route() and requests() in the test.
    Route route = Route::respond(404, "not found");
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        if (auto it = routes_.find(request.path); it != routes_.end()) {
            route = it->second;
        }
    }

    switch (route.kind) {
        case Route::Kind::respond: {
            // HTTP allows no body with 204 and 304, so the route's text is dropped and the length
            // sent is 0.
            const bool bodyAllowed = route.status != 304 && route.status != 204;
            const auto body = bodyAllowed ? route.body : std::string();
            writeAll(ssl, "HTTP/1.1 " + std::to_string(route.status) + " " +
                              statusText(route.status) + "\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
            break;
        }
        case Route::Kind::redirect:
            writeAll(ssl, "HTTP/1.1 302 Found\r\nLocation: " + route.location +
                              "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            break;
        case Route::Kind::stall: {
            // Until the client gives up or the server stops.
            pollfd fds[2] = {{connection, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            ::poll(fds, 2, -1);
            break;
        }
        // Sends no Content-Length, so the client cannot tell the size in advance and has to apply
        // its own limit while reading.
        case Route::Kind::endless: {
            const std::string chunk(16384, 'x');
            if (writeAll(ssl, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n")) {
                while (!stopping_ && writeAll(ssl, chunk)) {
                }
            }
            break;
        }
    }
    ERR_clear_error();
    finish();
}

}  // namespace norvane::testing
