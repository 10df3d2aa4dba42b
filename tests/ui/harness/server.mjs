// Static server for the page files: serves ui/ on 127.0.0.1 with the Content-Security-Policy the
// application sends with its HTML pages (the base policy plus one hash source per script).
import { createServer } from 'node:http';
import { createHash } from 'node:crypto';
import { readFile, readdir } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const UI_ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../ui');

const BASE_CSP = "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self' 'unsafe-inline'";

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.woff2': 'font/woff2',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.ico': 'image/x-icon',
  '.json': 'application/json',
};

async function listFiles(dir, rel = '') {
  const out = [];
  for (const entry of await readdir(path.join(dir, rel), { withFileTypes: true })) {
    const child = rel ? `${rel}/${entry.name}` : entry.name;
    if (entry.isDirectory()) out.push(...(await listFiles(dir, child)));
    else out.push(child);
  }
  return out;
}

// "'sha256-<base64>'" for every script under ui/, in the order of their paths.
export async function scriptHashes(root = UI_ROOT) {
  const scripts = (await listFiles(root)).filter((f) => f.endsWith('.js')).sort();
  const hashes = [];
  for (const rel of scripts) {
    const digest = createHash('sha256').update(await readFile(path.join(root, rel))).digest('base64');
    hashes.push(`'sha256-${digest}'`);
  }
  return hashes;
}

export async function pageCsp(root = UI_ROOT) {
  const hashes = await scriptHashes(root);
  return BASE_CSP.split('; ')
    .map((d) => (d.startsWith('script-src ') ? [d, ...hashes].join(' ') : d))
    .join('; ');
}

// Starts the server on a free port; a path that names no file is answered with index.html, as
// the application's own scheme handler does. Hashes are computed per request so that a script
// edited between tests is still described truthfully.
export async function startServer(root = UI_ROOT) {
  const server = createServer(async (req, res) => {
    try {
      const url = new URL(req.url, 'http://127.0.0.1');
      let rel = decodeURIComponent(url.pathname).replace(/^\/+/, '') || 'index.html';
      let file = path.resolve(root, rel);
      let body;
      try {
        if (!file.startsWith(root + path.sep)) throw new Error('outside root');
        body = await readFile(file);
      } catch {
        rel = 'index.html';
        file = path.join(root, rel);
        body = await readFile(file);
      }
      const ext = path.extname(file);
      const headers = { 'Content-Type': TYPES[ext] ?? 'application/octet-stream', 'Cache-Control': 'no-store' };
      if (ext === '.html') headers['Content-Security-Policy'] = await pageCsp(root);
      res.writeHead(200, headers);
      res.end(body);
    } catch (err) {
      res.writeHead(500, { 'Content-Type': 'text/plain' });
      res.end(String(err));
    }
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  const { port } = server.address();
  return {
    origin: `http://127.0.0.1:${port}`,
    close: () => new Promise((resolve) => { server.closeAllConnections?.(); server.close(() => resolve()); }),
  };
}
