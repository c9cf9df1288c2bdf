// A standard OpenID provider (the npm package oidc-provider) set up as an
// organisation's provider must be for the workstation, on 127.0.0.1 over
// HTTPS, with a browser stand-in that follows its login pages.
//
//   node provider.mjs <folder>
//
// <folder> holds what central_doubles.py wrote: authority.pem (the test
// authority) and server.pem / server.key (its certificate for 127.0.0.1).
// Prints one JSON line {"issuer": ...}, then answers one JSON command a line:
//
//   {"op": "follow", "address": <authorisation address>, "login": "anne", "password": "..."}
//       the browser follows the provider's pages (its login, account choice
//       and consent forms, filled and posted) to the loopback redirect and
//       GETs it; answers {"pages": [the interaction pages seen], "callback":
//       the loopback's status, or 0 when the provider never redirected there,
//       "location": the last address it was sent to}. Its cookies stay for
//       the next follow, as a browser's do.
//   {"op": "rotate"}   a new signing key listed first, the previous ones kept
//   {"op": "retire"}   every key but the newest leaves the key set
//   {"op": "prompts", "select_account": false}  the provider without (or with) the select_account prompt
//   {"op": "token", "header": {...}, "claims": {...}, "key": "current" | "unlisted" | "public-hs256" | "none"}
//       a JWT signed with the current key, a new key under the current kid
//       that the key set never lists, HMAC keyed with the current public
//       key's PEM, or nothing; the header's kid is the current key's unless
//       given (null leaves it out)
//   {"op": "keys"}     {"kids": the key set's kids, the signing key first}
import { generateKeyPairSync, createHmac, createPrivateKey, createPublicKey, randomBytes, sign } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { request as httpRequest } from 'node:http';
import { createServer, request as httpsRequest } from 'node:https';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

import Provider, { interactionPolicy } from 'oidc-provider';

const realm = '/realms/corvantile';
const client = 'corvantile-desktop';
const audience = 'corvantile-api';
const resource = 'urn:corvantile-api';
const accounts = new Map([['anne', { password: 'motdepasse-anne', name: 'Anne Martin' }],
  ['bruno', { password: 'motdepasse-bruno', name: 'Bruno Petit' }]]);

const folder = process.argv[2];
const authority = readFileSync(join(folder, 'authority.pem'));
// Its key exchange on P-256, as the other doubles' (server_context of central_doubles.py).
const tls = { cert: readFileSync(join(folder, 'server.pem')), key: readFileSync(join(folder, 'server.key')), ecdhCurve: 'P-256' };

let kidCounter = 0;
function newKey() {
  const { privateKey } = generateKeyPairSync('rsa', { modulusLength: 2048 });
  kidCounter += 1;
  return { ...privateKey.export({ format: 'jwk' }), kid: `k${kidCounter}`, alg: 'RS256', use: 'sig' };
}
let keys = [newKey()];
const cookieKeys = [randomBytes(32).toString('hex')];
let selectAccount = true;

const html = (title, body) => `<!doctype html><html lang="fr"><head><meta charset="utf-8"><title>${title}</title>`
  + `</head><body>${body}</body></html>`;
const escape = (text) => String(text).replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);

function configuration() {
  const policy = interactionPolicy.base();
  if (selectAccount) policy.add(new interactionPolicy.Prompt({ name: 'select_account', requestable: true }), 1);
  return {
    clients: [{
      client_id: client,
      application_type: 'native',
      token_endpoint_auth_method: 'none',
      redirect_uris: ['http://127.0.0.1'],
      grant_types: ['authorization_code', 'refresh_token'],
      response_types: ['code'],
    }],
    jwks: { keys },
    cookies: { keys: cookieKeys },
    routes: {
      authorization: '/protocol/openid-connect/auth',
      token: '/protocol/openid-connect/token',
      jwks: '/protocol/openid-connect/certs',
    },
    pkce: { required: () => true },
    scopes: ['openid', 'profile', 'email'],
    claims: { openid: ['sub'], email: ['email', 'email_verified'], profile: ['name'] },
    conformIdTokenClaims: false,
    findAccount: async (_ctx, sub) => (accounts.has(sub) ? {
      accountId: sub,
      claims: async () => ({ sub, email: `${sub}@example.test`, email_verified: true, name: accounts.get(sub).name }),
    } : undefined),
    features: {
      devInteractions: { enabled: false },
      userinfo: { enabled: false },
      resourceIndicators: {
        enabled: true,
        defaultResource: async () => resource,
        useGrantedResource: async () => true,
        getResourceServerInfo: async (_ctx, indicator) => {
          if (indicator !== resource) throw new Error('unknown resource');
          return { audience, scope: 'api', accessTokenFormat: 'jwt', accessTokenTTL: 300, jwt: { sign: { alg: 'RS256' } } };
        },
      },
    },
    // The claims the workstation asks of its access tokens.
    extraTokenClaims: async (_ctx, token) => (token.kind === 'AccessToken'
      ? { typ: 'Bearer', azp: token.clientId, sid: token.sid ?? token.sessionUid } : undefined),
    // Refresh tokens without offline_access, as the workstation asks none.
    issueRefreshToken: async (_ctx, registered) => registered.grantTypeAllowed('refresh_token'),
    interactions: { policy, url: async (_ctx, interaction) => `${realm}/interaction/${interaction.uid}` },
    ttl: {
      AccessToken: 300, AuthorizationCode: 60, IdToken: 300, RefreshToken: 86400, Interaction: 600, Session: 86400,
      Grant: 86400,
    },
    renderError: async (ctx, out) => {
      ctx.type = 'html';
      ctx.body = html('Erreur', `<p>${escape(out.error)}</p><p>${escape(out.error_description ?? '')}</p>`);
    },
  };
}

let issuer = '';
let provider;
function build() {
  provider = new Provider(issuer, configuration());
}

// The organisation's own pages: sign-in, account choice and consent.
async function interaction(req, res, uid, action) {
  const details = await provider.interactionDetails(req, res);
  const { prompt, session } = details;
  const base = `${realm}/interaction/${uid}`;
  const page = (status, title, body) => {
    res.statusCode = status;
    res.setHeader('Content-Type', 'text/html; charset=utf-8');
    res.end(html(title, body));
  };
  if (req.method === 'GET') {
    if (prompt.name === 'login') {
      return page(200, 'Connexion', `<form method="post" action="${base}/login"><input name="login">`
        + '<input name="password" type="password"><button>Se connecter</button></form>');
    }
    if (prompt.name === 'select_account') {
      return page(200, 'Choisir un compte', `<form method="post" action="${base}/select">`
        + `<button>Continuer en tant que ${escape(session?.accountId ?? '')}</button></form>`);
    }
    return page(200, 'Autorisation', `<form method="post" action="${base}/consent"><button>Autoriser</button></form>`);
  }
  const form = new URLSearchParams(await body(req));
  if (action === 'login') {
    const account = accounts.get(form.get('login'));
    if (!account || account.password !== form.get('password')) {
      return page(401, 'Connexion', '<p>Identifiant ou mot de passe incorrect.</p>');
    }
    return provider.interactionFinished(req, res, { login: { accountId: form.get('login') }, select_account: {} });
  }
  if (action === 'select' && session?.accountId) {
    return provider.interactionFinished(req, res, { select_account: {} });
  }
  if (action === 'consent') {
    const grant = details.grantId ? await provider.Grant.find(details.grantId)
      : new provider.Grant({ accountId: session.accountId, clientId: details.params.client_id });
    const missing = details.prompt.details;
    if (missing.missingOIDCScope) grant.addOIDCScope(missing.missingOIDCScope.join(' '));
    if (missing.missingOIDCClaims) grant.addOIDCClaims(missing.missingOIDCClaims);
    for (const [indicator, scopes] of Object.entries(missing.missingResourceScopes ?? {})) {
      grant.addResourceScope(indicator, scopes.join(' '));
    }
    grant.addResourceScope(resource, 'api');
    return provider.interactionFinished(req, res, { consent: { grantId: await grant.save() } });
  }
  return page(400, 'Erreur', '<p>Étape inconnue.</p>');
}

function body(req) {
  return new Promise((resolve, reject) => {
    let text = '';
    req.setEncoding('utf8');
    req.on('data', (chunk) => {
      text += chunk;
      if (text.length > 65536) req.destroy(new Error('body too large'));
    });
    req.on('end', () => resolve(text));
    req.on('error', reject);
  });
}

const server = createServer(tls, (req, res) => {
  const path = req.url.split('?')[0];
  const step = path.match(/^\/realms\/corvantile\/interaction\/([\w-]+)(?:\/(login|select|consent))?$/);
  if (step) {
    interaction(req, res, step[1], step[2]).catch((error) => {
      res.statusCode = 400;
      res.end(String(error.message));
    });
    return;
  }
  if (!path.startsWith(`${realm}/`)) {
    res.statusCode = 404;
    res.end();
    return;
  }
  req.originalUrl = req.url;
  req.url = req.url.slice(realm.length);
  provider.callback()(req, res);
});

// The browser stand-in.
const jar = [];
function cookieHeader(url) {
  return jar.filter((c) => c.host === url.host && url.pathname.startsWith(c.path))
    .map((c) => `${c.name}=${c.value}`).join('; ');
}
function keepCookies(url, headers) {
  for (const line of [headers['set-cookie'] ?? []].flat()) {
    const [pair, ...attributes] = line.split(';').map((part) => part.trim());
    const [name, ...rest] = pair.split('=');
    const pathAttribute = attributes.find((a) => a.toLowerCase().startsWith('path='));
    const cookie = { host: url.host, name, value: rest.join('='), path: pathAttribute ? pathAttribute.slice(5) : '/' };
    const expired = attributes.some((a) => /^expires=thu, 01 jan 1970/i.test(a) || /^max-age=0$/i.test(a));
    const at = jar.findIndex((c) => c.host === cookie.host && c.name === cookie.name && c.path === cookie.path);
    if (at !== -1) jar.splice(at, 1);
    if (!expired) jar.push(cookie);
  }
}
function fetchPage(address, method = 'GET', form = undefined) {
  const url = new URL(address);
  const headers = { Cookie: cookieHeader(url) };
  if (form !== undefined) {
    headers['Content-Type'] = 'application/x-www-form-urlencoded';
    headers['Content-Length'] = Buffer.byteLength(form);
  }
  const send = url.protocol === 'https:' ? httpsRequest : httpRequest;
  return new Promise((resolve, reject) => {
    const sent = send(url, { method, headers, ca: authority, timeout: 10000 }, (answer) => {
      keepCookies(url, answer.headers);
      let text = '';
      answer.setEncoding('utf8');
      answer.on('data', (chunk) => { text += chunk; });
      answer.on('end', () => resolve({ status: answer.statusCode, location: answer.headers.location, text }));
    });
    sent.on('timeout', () => sent.destroy(new Error('timeout')));
    sent.on('error', reject);
    sent.end(form);
  });
}
async function follow({ address, login = 'anne', password = accounts.get('anne').password }) {
  const redirect = new URL(new URL(address).searchParams.get('redirect_uri'));
  const pages = [];
  let answer = await fetchPage(address);
  let current = address;
  for (let steps = 0; steps < 12; steps += 1) {
    if (answer.status >= 300 && answer.status < 400 && answer.location) {
      current = new URL(answer.location, current).href;
      if (new URL(current).origin === redirect.origin) {
        return { pages, callback: (await fetchPage(current)).status, location: current };
      }
      answer = await fetchPage(current);
      continue;
    }
    const form = answer.text.match(/<form method="post" action="([^"]+)">([\s\S]*?)<\/form>/);
    if (answer.status !== 200 || !form) break;
    pages.push(new URL(form[1], current).pathname.split('/').pop());
    const fields = new URLSearchParams();
    if (form[2].includes('name="login"')) fields.set('login', login);
    if (form[2].includes('name="password"')) fields.set('password', password);
    current = new URL(form[1], current).href;
    answer = await fetchPage(current, 'POST', fields.toString());
  }
  return { pages, callback: 0, location: current, status: answer.status, text: answer.text.slice(0, 400) };
}

function token({ header = {}, claims, key = 'current' }) {
  const signing = keys[0];
  const fields = Object.fromEntries(Object.entries({ alg: 'RS256', typ: 'JWT', kid: signing.kid, ...header })
    .filter(([, value]) => value !== null));
  const b64 = (value) => Buffer.from(JSON.stringify(value)).toString('base64url');
  const data = `${b64(fields)}.${b64(claims)}`;
  let signature;
  if (key === 'none') signature = Buffer.alloc(0);
  else if (key === 'public-hs256') {
    const pem = createPublicKey({ key: signing, format: 'jwk' }).export({ type: 'spki', format: 'pem' });
    signature = createHmac('sha256', pem).update(data).digest();
  } else if (key === 'unlisted') {
    signature = sign('sha256', Buffer.from(data), generateKeyPairSync('rsa', { modulusLength: 2048 }).privateKey);
  } else signature = sign('sha256', Buffer.from(data), createPrivateKey({ key: signing, format: 'jwk' }));
  return { token: `${data}.${signature.toString('base64url')}` };
}

async function control(command) {
  switch (command.op) {
    case 'follow': return follow(command);
    case 'rotate': keys = [newKey(), ...keys]; build(); return { ok: true };
    case 'retire': keys = [keys[0]]; build(); return { ok: true };
    case 'prompts': selectAccount = command.select_account !== false; build(); return { ok: true };
    case 'token': return token(command);
    case 'keys': return { kids: keys.map((k) => k.kid) };
    default: return { error: 'unknown op' };
  }
}

server.listen(0, '127.0.0.1', () => {
  issuer = `https://127.0.0.1:${server.address().port}${realm}`;
  build();
  process.stdout.write(`${JSON.stringify({ issuer })}\n`);
  const lines = createInterface({ input: process.stdin });
  let queue = Promise.resolve();
  lines.on('line', (line) => {
    if (!line.trim()) return;
    queue = queue.then(async () => {
      let reply;
      try {
        reply = await control(JSON.parse(line));
      } catch (error) {
        reply = { error: String(error?.message ?? error) };
      }
      process.stdout.write(`${JSON.stringify(reply)}\n`);
    });
  });
  lines.on('close', () => process.exit(0));
});
