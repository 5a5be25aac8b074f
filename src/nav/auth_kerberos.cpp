// Kerberos inside Negotiate (SPNEGO) with the entered credentials: the user's tickets come from
// the KDC with the typed password (TKerberosTickets, in memory), and every call carries a fresh
// token made from the ticket for NAV's service principal, so a call needs no extra round trip
// and the KDC is asked only when a ticket runs out. Never a ticket of the host or of another
// user: the GSS-API credential is made from the user's own cache, by name.
#include "nav/auth_scheme.h"
#include "nav/errors.h"
#include "nav/kerberos_names.h"
#include "nav/kerberos_tickets.h"
#include "nav/ntlm.h"
#include "nav/transport.h"

#include <gssapi/gssapi.h>
#include <gssapi/gssapi_ext.h>
#include <gssapi/gssapi_krb5.h>

namespace quillet::nav {

namespace {

gss_OID_desc kSpnego{6, const_cast<char*>("\x2b\x06\x01\x05\x05\x02")};

// GSS-API's text for a status, for the log.
std::string StatusText(OM_uint32 aMajor, OM_uint32 aMinor) {
  std::string text;
  for (auto [code, type] :
       {std::pair{aMajor, GSS_C_GSS_CODE}, std::pair{aMinor, GSS_C_MECH_CODE}}) {
    OM_uint32 context = 0;
    do {
      OM_uint32 minor = 0;
      gss_buffer_desc message = GSS_C_EMPTY_BUFFER;
      if (gss_display_status(&minor, code, type, GSS_C_NO_OID, &context, &message) !=
          GSS_S_COMPLETE)
        break;
      std::string part(static_cast<const char*>(message.value), message.length);
      part.erase(part.find_last_not_of('\0') + 1);
      text += (text.empty() ? "" : "; ") + part;
      gss_release_buffer(&minor, &message);
    } while (context != 0);
  }
  return text;
}

// One security context with NAV: the token of the request, then NAV's answer token checked.
class TGssContext {
public:
  explicit TGssContext(std::string aService) : fService(std::move(aService)) {}
  ~TGssContext() {
    OM_uint32 minor = 0;
    if (fContext != GSS_C_NO_CONTEXT)
      gss_delete_sec_context(&minor, &fContext, GSS_C_NO_BUFFER);
    if (fTarget != GSS_C_NO_NAME)
      gss_release_name(&minor, &fTarget);
  }
  TGssContext(const TGssContext&) = delete;
  TGssContext& operator=(const TGssContext&) = delete;

  // The first token, made with the tickets of the cache aCacheName ("MEMORY:...").
  std::string Start(const std::string& aCacheName) {
    OM_uint32 minor = 0;
    gss_key_value_element_desc element{"ccache", aCacheName.c_str()};
    gss_key_value_set_desc store{1, &element};
    // A credential for SPNEGO (which holds the Kerberos one from the cache), as SPNEGO's
    // context needs; Kerberos is the only mechanism it may offer.
    gss_OID_set_desc mechs{1, &kSpnego};
    gss_cred_id_t credential = GSS_C_NO_CREDENTIAL;
    OM_uint32 major = gss_acquire_cred_from(&minor, GSS_C_NO_NAME, GSS_C_INDEFINITE, &mechs,
                                            GSS_C_INITIATE, &store, &credential, nullptr, nullptr);
    if (GSS_ERROR(major))
      Fail(major, minor);
    gss_OID_desc krb5 = *gss_mech_krb5;
    gss_OID_set_desc negotiable{1, &krb5};
    major = gss_set_neg_mechs(&minor, credential, &negotiable);
    if (GSS_ERROR(major)) {
      OM_uint32 ignored = 0;
      gss_release_cred(&ignored, &credential);
      Fail(major, minor);
    }
    gss_buffer_desc name{fService.size(), const_cast<char*>(fService.data())};
    major = gss_import_name(&minor, &name, GSS_KRB5_NT_PRINCIPAL_NAME, &fTarget);
    std::string token;
    if (!GSS_ERROR(major))
      major = Step(credential, GSS_C_NO_BUFFER, token, minor);
    OM_uint32 ignored = 0;
    gss_release_cred(&ignored, &credential);
    if (GSS_ERROR(major))
      Fail(major, minor);
    return token;
  }

  // Checks NAV's answer token (mutual authentication).
  void Finish(const std::string& aToken) {
    gss_buffer_desc input{aToken.size(), const_cast<char*>(aToken.data())};
    std::string ignored;
    OM_uint32 minor = 0;
    OM_uint32 major = Step(GSS_C_NO_CREDENTIAL, &input, ignored, minor);
    if (major != GSS_S_COMPLETE)
      throw TKerberosError("Die Antwort von NAV lässt sich nicht als die des NAV-Dienstes "
                           "bestätigen (Kerberos). Bitte den Administrator verständigen.",
                           "(" + fService + ": " + StatusText(major, minor) + ")");
  }

private:
  OM_uint32 Step(gss_cred_id_t aCredential, gss_buffer_t aInput, std::string& aOutput,
                 OM_uint32& aMinor) {
    gss_buffer_desc output = GSS_C_EMPTY_BUFFER;
    OM_uint32 major = gss_init_sec_context(&aMinor, aCredential, &fContext, fTarget, &kSpnego,
                                           GSS_C_MUTUAL_FLAG, 0, GSS_C_NO_CHANNEL_BINDINGS, aInput,
                                           nullptr, &output, nullptr, nullptr);
    aOutput.assign(static_cast<const char*>(output.value), output.length);
    OM_uint32 minor = 0;
    gss_release_buffer(&minor, &output);
    return major;
  }

  [[noreturn]] void Fail(OM_uint32 aMajor, OM_uint32 aMinor) const {
    throw TKerberosError("Die Kerberos-Anmeldung ist fehlgeschlagen.",
                         "(" + fService + ": " + StatusText(aMajor, aMinor) + ")");
  }

  const std::string fService;
  gss_ctx_id_t fContext = GSS_C_NO_CONTEXT;
  gss_name_t fTarget = GSS_C_NO_NAME;
};

} // namespace

THttpAnswer AnswerKerberos(TAuthExchange& aExchange) {
  const TSoapEndpoint& endpoint = aExchange.Endpoint();
  const std::string realm = endpoint.Kerberos ? endpoint.Kerberos->Realm() : std::string();
  const std::string principal = KerberosClientPrincipal(endpoint.Username, realm);
  if (!endpoint.Kerberos || principal.empty())
    throw TKerberosError("Für die Kerberos-Anmeldung ist kein Bereich bekannt: KerberosRealm "
                         "einstellen oder als benutzer@BEREICH anmelden.",
                         "(" + endpoint.URL + ")");
  const std::string service =
      KerberosServicePrincipal(endpoint.ServicePrincipal, endpoint.URL, KerberosRealmOf(principal));
  TGssContext context(service);
  std::string token;
  endpoint.Kerberos->WithCache(principal, endpoint.Password, service,
                               [&](const std::string& aCache) { token = context.Start(aCache); });
  THttpAnswer answer =
      aExchange.Perform(aExchange.Envelope(), 0, "Negotiate " + ntlm::Base64Encode(token));
  // The KDC took the password, NAV still refused the ticket (a NAV service that no longer
  // offers Negotiate is answered in its new scheme by the caller).
  if (answer.Status == 401 && Offers(aExchange.Challenges(), "Negotiate"))
    throw THttpError(401, "NAV antwortet mit HTTP-Status 401 (Anmeldung abgelehnt).",
                     "(" + endpoint.URL + ": der Anmeldeserver hat das Kennwort von " + principal +
                         " angenommen, NAV das Kerberos-Ticket für " + service +
                         " nicht: ist der Benutzer in NAV angelegt, und gehört der "
                         "Dienstprinzipal zum Konto des NAV-Dienstes?)");
  if (answer.Status != 401)
    if (std::optional<std::string> reply = TokenOf(aExchange.Challenges(), "Negotiate")) {
      try {
        context.Finish(ntlm::Base64Decode(*reply).value_or(std::string()));
      } catch (TKerberosError& error) {
        // The call went out and was answered by a party that cannot show it is NAV: NAV itself
        // may still have run it.
        if (!endpoint.Repeatable)
          error.MarkOutcomeUnknown();
        throw;
      }
    }
  return answer;
}

} // namespace quillet::nav
