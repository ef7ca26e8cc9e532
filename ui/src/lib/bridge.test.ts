import { describe, expect, it } from 'vitest';
import { askedOnce, createBridge, type BridgeChannel, type ChannelSignal } from './bridge';

class FakeSignal<Args extends unknown[]> implements ChannelSignal<Args> {
  private handlers: Array<(...args: Args) => void> = [];
  connect(handler: (...args: Args) => void) {
    this.handlers.push(handler);
  }
  fire(...args: Args) {
    for (const handler of this.handlers) handler(...args);
  }
  get count() {
    return this.handlers.length;
  }
}

interface Call {
  callId: string;
  name: string;
  args: unknown;
}

// A stand-in for the launcher's channel object. Calls are recorded and
// answered by the test (or automatically by `answer`), always
// asynchronously, as over the real channel.
class FakeLauncher implements BridgeChannel {
  answered = new FakeSignal<[string, boolean, string]>();
  event = new FakeSignal<[string, string]>();
  calls: Call[] = [];
  private nextListener = 41;

  constructor(private readonly auto = true) {}

  invoke(callId: string, name: string, argsJson: string) {
    this.calls.push({ callId, name, args: JSON.parse(argsJson) });
    if (!this.auto) return;
    queueMicrotask(() => {
      if (name === 'plugin:app|version') this.reply(callId, true, '2.1.1');
      else if (name === 'plugin:event|listen') this.reply(callId, true, this.nextListener++);
      else if (name === 'plugin:event|unlisten') this.reply(callId, true, null);
      else if (name === 'echo') this.reply(callId, true, JSON.parse(argsJson));
      else this.reply(callId, false, `Command ${name} not found`);
    });
  }

  reply(callId: string, ok: boolean, value: unknown) {
    this.answered.fire(callId, ok, JSON.stringify(value));
  }

  emit(name: string, payload: unknown) {
    this.event.fire(name, JSON.stringify(payload));
  }
}

function connectedTo(launcher: FakeLauncher) {
  let connections = 0;
  const bridge = createBridge(async () => {
    connections++;
    return launcher;
  });
  return { bridge, connections: () => connections };
}

describe('invoke', () => {
  it('resolves with the parsed answer and sends the arguments as JSON', async () => {
    const launcher = new FakeLauncher();
    const { bridge } = connectedTo(launcher);
    await expect(bridge.invoke<string>('plugin:app|version')).resolves.toBe('2.1.1');
    const args = { profileId: 'p1', memory: 4096, nested: { a: [1, 2] } };
    await expect(bridge.invoke('echo', args)).resolves.toEqual(args);
    expect(launcher.calls.map((c) => c.args)).toEqual([{}, args]);
  });

  it("rejects with the launcher's message text unchanged", async () => {
    const { bridge } = connectedTo(new FakeLauncher());
    await expect(bridge.invoke('no_such_command')).rejects.toBe('Command no_such_command not found');
  });

  it('matches answers to calls by id, whatever their order', async () => {
    const launcher = new FakeLauncher(false);
    const { bridge } = connectedTo(launcher);
    const first = bridge.invoke('first');
    const second = bridge.invoke('second');
    await Promise.resolve();
    await Promise.resolve();
    expect(launcher.calls).toHaveLength(2);
    const [a, b] = launcher.calls;
    expect(a.callId).not.toBe(b.callId);
    launcher.reply(b.callId, true, 'two');
    launcher.reply(a.callId, false, 'one failed');
    // An answer for a call that is not waiting is ignored.
    launcher.reply('call-unknown', true, 'stray');
    launcher.reply(a.callId, true, 'late duplicate');
    await expect(second).resolves.toBe('two');
    await expect(first).rejects.toBe('one failed');
  });

  it('connects once for many calls and hooks the signals once', async () => {
    const launcher = new FakeLauncher();
    const { bridge, connections } = connectedTo(launcher);
    await Promise.all([bridge.invoke('echo', { n: 1 }), bridge.invoke('echo', { n: 2 }), bridge.invoke('echo')]);
    expect(connections()).toBe(1);
    expect(launcher.answered.count).toBe(1);
    expect(launcher.event.count).toBe(1);
  });

  it('rejects when the launcher cannot be reached and tries again later', async () => {
    let attempts = 0;
    const launcher = new FakeLauncher();
    const bridge = createBridge(async () => {
      attempts++;
      if (attempts === 1) throw 'The launcher bridge is not available';
      return launcher;
    });
    await expect(bridge.invoke('plugin:app|version')).rejects.toBe('The launcher bridge is not available');
    await expect(bridge.invoke('plugin:app|version')).resolves.toBe('2.1.1');
  });
});

describe('listen', () => {
  it('delivers payloads of its own event only, until unlistened', async () => {
    const launcher = new FakeLauncher();
    const { bridge } = connectedTo(launcher);
    const logs: unknown[] = [];
    const progress: unknown[] = [];
    const stopLogs = await bridge.listen('log://log', (p) => logs.push(p));
    await bridge.listen('download-progress', (p) => progress.push(p));

    launcher.emit('log://log', { message: 'line one', level: 3 });
    launcher.emit('download-progress', { status: 'downloading', current: 1 });
    launcher.emit('java-setup-progress', { status: 'x' });
    expect(logs).toEqual([{ message: 'line one', level: 3 }]);
    expect(progress).toEqual([{ status: 'downloading', current: 1 }]);

    stopLogs();
    stopLogs(); // a second call changes nothing
    launcher.emit('log://log', { message: 'line two', level: 4 });
    expect(logs).toHaveLength(1);
    await Promise.resolve();
    const listenCalls = launcher.calls.filter((c) => c.name === 'plugin:event|listen');
    const unlistenCalls = launcher.calls.filter((c) => c.name === 'plugin:event|unlisten');
    expect(listenCalls.map((c) => c.args)).toEqual([{ event: 'log://log' }, { event: 'download-progress' }]);
    expect(unlistenCalls.map((c) => c.args)).toEqual([{ event: 'log://log', eventId: 41 }]);
  });

  it('keeps other listeners of the same event when one stops', async () => {
    const launcher = new FakeLauncher();
    const { bridge } = connectedTo(launcher);
    const seen: string[] = [];
    const stopA = await bridge.listen<{ message: string }>('log://log', (p) => seen.push(`a:${p.message}`));
    await bridge.listen<{ message: string }>('log://log', (p) => seen.push(`b:${p.message}`));
    launcher.emit('log://log', { message: '1' });
    stopA();
    launcher.emit('log://log', { message: '2' });
    expect(seen).toEqual(['a:1', 'b:1', 'b:2']);
  });

  it('fails when the launcher refuses the subscription', async () => {
    const launcher = new FakeLauncher(false);
    const { bridge } = connectedTo(launcher);
    const subscription = bridge.listen('bad event', () => undefined);
    await Promise.resolve();
    await Promise.resolve();
    launcher.reply(launcher.calls[0].callId, false, 'Invalid event name bad event');
    await expect(subscription).rejects.toBe('Invalid event name bad event');
  });
});

describe('askedOnce', () => {
  it('shares one answer among callers, also while it is on its way', async () => {
    let asked = 0;
    let answer: (value: string) => void = () => {};
    const version = askedOnce(() => {
      asked++;
      return new Promise<string>((resolve) => {
        answer = resolve;
      });
    });
    const first = version();
    const second = version();
    answer('2.1.1');
    expect(await Promise.all([first, second, version()])).toEqual(['2.1.1', '2.1.1', '2.1.1']);
    expect(asked).toBe(1);
  });

  it('asks again after a failed answer', async () => {
    const answers = [Promise.reject(new Error('bridge gone')), Promise.resolve('2.1.1')];
    let asked = 0;
    const version = askedOnce(() => answers[asked++]);
    await expect(version()).rejects.toThrow('bridge gone');
    expect(await version()).toBe('2.1.1');
    expect(asked).toBe(2);
  });
});
