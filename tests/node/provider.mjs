// OpenID Connect provider for the browser-login tests: HTTPS on 127.0.0.1
// with the test CA's server certificate, one confidential test client (PKCE
// S256, client_secret_post) and one fixed user. Everything it needs comes
// from the environment:
//   OIDC_CERT, OIDC_KEY          server certificate and key (PEM files)
//   OIDC_CLIENT_ID, OIDC_CLIENT_SECRET, OIDC_REDIRECT_URI
//   OIDC_USER_SUB, OIDC_USER_EMAIL, OIDC_USER_NAME
// Prints "READY <issuer>" once it serves; ends when its standard input closes.
import crypto from 'node:crypto';
import fs from 'node:fs';
import https from 'node:https';
import Provider from 'oidc-provider';

const env = (name) => {
  const v = process.env[name];
  if (!v) {
    console.error(`${name} is not set`);
    process.exit(2);
  }
  return v;
};

const user = {
  sub: env('OIDC_USER_SUB'),
  email: env('OIDC_USER_EMAIL'),
  preferred_username: env('OIDC_USER_NAME'),
};

const server = https.createServer({
  cert: fs.readFileSync(env('OIDC_CERT')),
  key: fs.readFileSync(env('OIDC_KEY')),
});

server.listen(0, '127.0.0.1', () => {
  const issuer = `https://localhost:${server.address().port}`;
  const provider = new Provider(issuer, {
    clients: [{
      client_id: env('OIDC_CLIENT_ID'),
      client_secret: env('OIDC_CLIENT_SECRET'),
      redirect_uris: [env('OIDC_REDIRECT_URI')],
      grant_types: ['authorization_code'],
      response_types: ['code'],
      token_endpoint_auth_method: 'client_secret_post',
    }],
    pkce: { required: () => true },
    routes: { authorization: '/oauth2/auth', token: '/oauth2/token', userinfo: '/userinfo' },
    scopes: ['openid', 'profile', 'email', 'username'],
    claims: {
      openid: ['sub'],
      email: ['email', 'email_verified'],
      profile: ['preferred_username'],
      username: ['preferred_username'],
    },
    cookies: { keys: [crypto.randomBytes(32).toString('hex')] },
    // Only the fixed user exists; any other login fails.
    findAccount: async (ctx, id) => (id !== user.sub ? undefined : {
      accountId: id,
      claims: async () => ({ ...user, email_verified: true }),
    }),
  });
  server.on('request', provider.callback());
  process.stdout.write(`READY ${issuer}\n`);
});

process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
