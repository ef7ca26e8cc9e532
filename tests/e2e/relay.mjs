// A small DevTools relay between Playwright and the launcher's web engine.
//
// Playwright's connectOverCDP sends Browser.setDownloadBehavior while it
// attaches, and the web engine refuses it, which aborts the connection. The
// relay answers that one command itself with an empty result and passes
// every other message through unchanged. It also rewrites the WebSocket
// addresses in the HTTP discovery answers so Playwright connects back
// through the relay.
import http from 'node:http';
import { WebSocket, WebSocketServer } from 'ws';

const ANSWERED_HERE = new Set(['Browser.setDownloadBehavior']);

export async function startRelay(upstreamPort, { host = '127.0.0.1' } = {}) {
  const upstreamHttp = `http://${host}:${upstreamPort}`;
  const upstreamWs = `ws://${host}:${upstreamPort}`;
  const sockets = new Set();

  const server = http.createServer(async (req, res) => {
    try {
      const answer = await fetch(upstreamHttp + req.url, { signal: AbortSignal.timeout(10_000) });
      const own = `ws://${host}:${server.address().port}`;
      const body = (await answer.text()).split(upstreamWs).join(own);
      res.writeHead(answer.status, { 'content-type': answer.headers.get('content-type') ?? 'application/json' });
      res.end(body);
    } catch (error) {
      res.writeHead(502, { 'content-type': 'text/plain' });
      res.end(`relay: ${error}`);
    }
  });

  const wss = new WebSocketServer({ noServer: true, maxPayload: 256 * 1024 * 1024 });
  server.on('upgrade', (req, socket, head) => {
    wss.handleUpgrade(req, socket, head, (client) => {
      const upstream = new WebSocket(upstreamWs + req.url, { maxPayload: 256 * 1024 * 1024 });
      sockets.add(client);
      sockets.add(upstream);
      const queued = [];
      upstream.on('open', () => {
        for (const message of queued.splice(0)) upstream.send(message);
      });
      upstream.on('message', (data, isBinary) => {
        if (client.readyState === WebSocket.OPEN) client.send(data, { binary: isBinary });
      });
      client.on('message', (data, isBinary) => {
        const text = data.toString();
        let message = null;
        try {
          message = JSON.parse(text);
        } catch {
          // Not JSON: pass it on as it is.
        }
        if (message && ANSWERED_HERE.has(message.method)) {
          const reply = { id: message.id, result: {} };
          if (message.sessionId) reply.sessionId = message.sessionId;
          client.send(JSON.stringify(reply));
          return;
        }
        if (upstream.readyState === WebSocket.OPEN) upstream.send(text, { binary: isBinary });
        else queued.push(text);
      });
      const closeBoth = () => {
        if (client.readyState === WebSocket.OPEN) client.close();
        if (upstream.readyState === WebSocket.OPEN || upstream.readyState === WebSocket.CONNECTING) {
          upstream.terminate();
        }
      };
      client.on('close', closeBoth);
      upstream.on('close', closeBoth);
      client.on('error', closeBoth);
      upstream.on('error', closeBoth);
    });
  });

  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, host, resolve);
  });

  return {
    url: `http://${host}:${server.address().port}`,
    async close() {
      for (const socket of sockets) socket.terminate();
      wss.close();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}
