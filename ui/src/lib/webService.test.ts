import { describe, expect, it } from 'vitest';
import { fakeLauncher } from './testing/fakeLauncher';
import { createWebServiceAddress } from './webService';

describe('web service address', () => {
  it("takes the launcher's configured address once, without a trailing slash", async () => {
    const launcher = fakeLauncher({ 'plugin:app|web_service': () => 'http://127.0.0.1:4100/' });
    const address = createWebServiceAddress(launcher.invoke, 'https://api.orvalis.app');
    expect(address.current()).toBe('https://api.orvalis.app');
    await expect(address.resolve()).resolves.toBe('http://127.0.0.1:4100');
    await address.resolve();
    expect(address.current()).toBe('http://127.0.0.1:4100');
    expect(launcher.names()).toEqual(['plugin:app|web_service']);
  });

  const unusable: Array<[string, () => unknown]> = [
    ['a refusal', () => {
      throw 'plugin:app|web_service is not allowed for this page';
    }],
    ['a non-web address', () => 'file:///etc'],
    ['no text', () => 42],
  ];
  it.each(unusable)('keeps the build address after %s', async (_, answer) => {
    const launcher = fakeLauncher({ 'plugin:app|web_service': answer });
    const address = createWebServiceAddress(launcher.invoke, 'https://api.orvalis.app');
    await expect(address.resolve()).resolves.toBe('https://api.orvalis.app');
  });
});
