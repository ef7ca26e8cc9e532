import { describe, expect, it } from 'vitest';
import { apiErrorMessage, createApiClient } from './api';
import { fakeLauncher } from './testing/fakeLauncher';

interface Sent {
  url: string;
  method?: string;
  headers: Record<string, string>;
  body: unknown;
}

function service(answer: () => Response | Promise<Response>) {
  const sent: Sent[] = [];
  const launcher = fakeLauncher();
  const client = createApiClient({
    baseUrl: async () => 'http://127.0.0.1:8123',
    log: launcher.log,
    fetch: async (input, init) => {
      sent.push({
        url: String(input),
        method: init?.method,
        headers: (init?.headers ?? {}) as Record<string, string>,
        body: init?.body,
      });
      return answer();
    },
  });
  return { client, sent, launcher };
}

const ok = () => new Response(JSON.stringify({ ok: true }), { status: 200 });

describe('apiFetch', () => {
  it('joins paths to the base, keeps full URLs and sends JSON headers under the caller headers', async () => {
    const { client, sent, launcher } = service(ok);
    await client.apiFetch('/api/partners');
    await client.apiFetch('https://files.example.net/x', { method: 'PUT', headers: { 'Content-Type': 'text/plain', 'X-A': '1' } });
    expect(sent.map((s) => [s.method, s.url, s.headers])).toEqual([
      ['GET', 'http://127.0.0.1:8123/api/partners', { 'Content-Type': 'application/json' }],
      ['PUT', 'https://files.example.net/x', { 'Content-Type': 'text/plain', 'X-A': '1' }],
    ]);
    expect(launcher.texts('debug')).toEqual([
      'Fetching: GET http://127.0.0.1:8123/api/partners',
      'Fetching: PUT https://files.example.net/x',
    ]);
  });

  const failures: Array<[string, string, string]> = [
    ['a JSON message', '{"message":"Slot taken"}', 'Slot taken'],
    ['plain text', 'Upstream down', 'Upstream down'],
    ['an empty body', '', 'API error: 500'],
    ['JSON without message', '{"error":"x"}', 'API error: 500'],
    ['an empty JSON message', '{"message":""}', 'API error: 500'],
    ['the read-failure text', 'Unable to read response', 'API error: 500'],
  ];
  it.each(failures)('a 500 with %s fails with its text', async (_, body, message) => {
    expect(apiErrorMessage(500, body)).toBe(message);
    const { client, launcher } = service(() => new Response(body, { status: 500, statusText: 'Internal Server Error' }));
    await expect(client.getTextures('Steve')).rejects.toThrow(new Error(message));
    expect(launcher.texts('error')).toEqual([
      `HTTP 500 Internal Server Error for http://127.0.0.1:8123/api/textures/Steve: ${message}`,
    ]);
  });

  it('fails with the network error when no answer comes', async () => {
    const { client, launcher } = service(() => {
      throw new TypeError('Failed to fetch');
    });
    await expect(client.apiFetch('/api/partners')).rejects.toThrow(new Error('Network error: Failed to fetch'));
    expect(launcher.texts('error')).toEqual(['Network error for http://127.0.0.1:8123/api/partners: Failed to fetch']);
  });
});

describe('texture and registration calls', () => {
  it('sends each call with its method, path and body', async () => {
    const { client, sent } = service(ok);
    const image = new Blob([new Uint8Array([137, 80, 78, 71])], { type: 'image/png' });
    await expect(client.getTextures('Ünïcode name/x')).resolves.toEqual({ ok: true });
    await client.uploadTexture('Steve', 'skin', 2, image);
    await client.activateTexture('Steve', 'cape', 1);
    await client.deleteTexture('Steve', 'skin', 3);
    await client.registerUsername('a b');
    await client.pingUsername('Steve');

    expect(sent.map((s) => [s.method, s.url.replace('http://127.0.0.1:8123', '')])).toEqual([
      ['GET', '/api/textures/%C3%9Cn%C3%AFcode%20name%2Fx'],
      ['POST', '/api/textures/upload'],
      ['POST', '/api/textures/activate'],
      ['DELETE', '/api/textures/Steve/skin/3'],
      ['POST', '/api/register/a%20b'],
      ['POST', '/api/orvalis/ping'],
    ]);
    const form = sent[1].body as FormData;
    expect(sent[1].headers).toEqual({});
    expect([...form.keys()]).toEqual(['texture', 'username', 'type', 'slot']);
    expect((form.get('texture') as File).name).toBe('texture.png');
    expect([form.get('username'), form.get('type'), form.get('slot')]).toEqual(['Steve', 'skin', '2']);
    expect(JSON.parse(sent[2].body as string)).toEqual({ username: 'Steve', type: 'cape', slot: 1 });
    expect(sent[4].body).toBeUndefined();
    expect(JSON.parse(sent[5].body as string)).toEqual({ username: 'Steve' });
  });
});
