// The page's bridge to the launcher: named commands with a JSON object of
// arguments, answered once with a JSON value or rejected with the
// launcher's message text, and named events from the launcher.
//
// Underneath sits the web channel object "orvalis" that the launcher
// publishes: invoke(callId, name, argsJson) answered by the signal
// answered(callId, ok, payloadJson), and the signal event(name, payloadJson)
// for each event the page listens to.

export interface ChannelSignal<Args extends unknown[]> {
  connect(handler: (...args: Args) => void): void;
}

export interface BridgeChannel {
  invoke(callId: string, name: string, argsJson: string): void;
  answered: ChannelSignal<[callId: string, ok: boolean, payloadJson: string]>;
  event: ChannelSignal<[name: string, payloadJson: string]>;
}

export type ChannelConnector = () => Promise<BridgeChannel>;

export type Unlisten = () => void;

export type InvokeFn = <T = unknown>(name: string, args?: object) => Promise<T>;
export type ListenFn = <T = unknown>(event: string, handler: (payload: T) => void) => Promise<Unlisten>;

// A call answers with the command's JSON result or fails with the
// launcher's message text; there is no time-out on the page's side.
export interface Bridge {
  invoke: InvokeFn;
  listen: ListenFn;
}

interface Pending {
  resolve(value: unknown): void;
  reject(reason: unknown): void;
}

function parsePayload(text: string): unknown {
  if (text === '') return null;
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

export function createBridge(connect: ChannelConnector): Bridge {
  const pending = new Map<string, Pending>();
  const handlers = new Map<string, Map<number, (payload: unknown) => void>>();
  let nextCall = 1;
  let channel: Promise<BridgeChannel> | null = null;

  function onAnswer(callId: string, ok: boolean, payloadJson: string) {
    const call = pending.get(callId);
    if (!call) return;
    pending.delete(callId);
    const value = parsePayload(payloadJson);
    if (ok) call.resolve(value);
    else call.reject(value);
  }

  function onEvent(name: string, payloadJson: string) {
    const listeners = handlers.get(name);
    if (!listeners || listeners.size === 0) return;
    const payload = parsePayload(payloadJson);
    for (const handler of [...listeners.values()]) handler(payload);
  }

  function connected(): Promise<BridgeChannel> {
    if (!channel) {
      channel = connect().then((object) => {
        object.answered.connect(onAnswer);
        object.event.connect(onEvent);
        return object;
      });
      // A failed connection is tried again on the next call.
      channel.catch(() => {
        channel = null;
      });
    }
    return channel;
  }

  async function invoke<T>(name: string, args: object = {}): Promise<T> {
    const object = await connected();
    const callId = `call-${nextCall++}`;
    return new Promise<T>((resolve, reject) => {
      pending.set(callId, { resolve: resolve as (value: unknown) => void, reject });
      object.invoke(callId, name, JSON.stringify(args));
    });
  }

  async function listen<T>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
    const eventId = await invoke<number>('plugin:event|listen', { event });
    let listeners = handlers.get(event);
    if (!listeners) {
      listeners = new Map();
      handlers.set(event, listeners);
    }
    listeners.set(eventId, handler as (payload: unknown) => void);
    let active = true;
    return () => {
      if (!active) return;
      active = false;
      const current = handlers.get(event);
      current?.delete(eventId);
      if (current && current.size === 0) handlers.delete(event);
      invoke('plugin:event|unlisten', { event, eventId }).catch(() => undefined);
    };
  }

  return { invoke, listen };
}

interface QWebChannelConstructor {
  new (transport: unknown, ready: (channel: { objects: Record<string, unknown> }) => void): unknown;
}

declare global {
  interface Window {
    qt?: { webChannelTransport?: unknown };
    QWebChannel?: QWebChannelConstructor;
  }
}

// The launcher's web channel; qwebchannel.js is loaded by index.html.
export const connectToLauncher: ChannelConnector = () =>
  new Promise((resolve, reject) => {
    const transport = window.qt?.webChannelTransport;
    const QWebChannel = window.QWebChannel;
    if (!transport || !QWebChannel) {
      reject('The launcher bridge is not available');
      return;
    }
    new QWebChannel(transport, (webChannel) => {
      const object = webChannel.objects.orvalis as BridgeChannel | undefined;
      if (object) resolve(object);
      else reject('The launcher bridge is not available');
    });
  });

const launcher = createBridge(connectToLauncher);

export const invoke: InvokeFn = launcher.invoke;
export const listen: ListenFn = launcher.listen;

// One shared answer to a question whose answer cannot change while the page
// lives: the first call asks, later calls get the same answer (also while it
// is on its way); a failed answer is forgotten, so the next call asks again.
export function askedOnce<T>(ask: () => Promise<T>): () => Promise<T> {
  let answer: Promise<T> | null = null;
  return () => {
    if (!answer) {
      const asked = ask();
      answer = asked;
      asked.catch(() => {
        if (answer === asked) answer = null;
      });
    }
    return answer;
  };
}

// The running launcher's version. An update restarts the launcher, which
// loads the page anew, so the usage-event client, the update gate and the
// footer share one call through the bridge at start.
export const getVersion: () => Promise<string> = askedOnce(() => invoke<string>('plugin:app|version'));
