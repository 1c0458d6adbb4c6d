/*
 * Runs the openssl command-line tool through the shell to make a self-signed certificate, and to
 * compute a public-key fingerprint from a certificate file.
 */
#include "testsupport/tlsfiles.h"

#include <algorithm>
#include <cctype>

namespace testsupport {

bool MakeCertificate(const TempDir& dir, const std::string& base, const std::string& key)
{
    // When key is given it is used as the key file as it is, and nothing is written to <base>.key.
    std::string keyFile = key.empty() ? dir / (base + ".key") : key;
    std::string cmd = "openssl req -x509 -days 1 -subj /CN=varnel-test -out '" + dir / (base + ".pem") + "' ";
    if (key.empty())
        cmd += "-newkey rsa:2048 -nodes -keyout '" + keyFile + "'";
    else
        cmd += "-key '" + keyFile + "'";
    int status = -1;
    Shell(cmd + " 2>/dev/null", &status);
    return status == 0;
}

std::string OpensslFingerprint(const std::string& certPath)
{
    std::string out = Shell("openssl x509 -in '" + certPath +
                            "' -pubkey -noout | openssl pkey -pubin -outform DER | openssl dgst -sha1 -c");
    // The dgst output is cut after its '= ' separator; output without one gives an empty string.
    size_t eq = out.find("= ");
    if (eq == std::string::npos) return "";
    std::string fp = out.substr(eq + 2);
    while (!fp.empty() && (fp.back() == '\n' || fp.back() == ' ')) fp.pop_back();
    std::transform(fp.begin(), fp.end(), fp.begin(), [](unsigned char c) { return (char)std::toupper(c); });
    return fp;
}

}  // namespace testsupport
