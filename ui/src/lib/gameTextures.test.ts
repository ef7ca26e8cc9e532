import { describe, expect, it } from 'vitest';
import { gameTextureAddress } from './gameTextures';

describe('addresses on the game texture host', () => {
  it.each([
    ['https://textures.minecraft.net/texture/abc', 'https://textures.minecraft.net/texture/abc'],
    // The profile service's own form is asked over https.
    ['http://textures.minecraft.net/texture/abc', 'https://textures.minecraft.net/texture/abc'],
    ['http://TEXTURES.minecraft.net:80/texture/abc?x=1', 'https://textures.minecraft.net/texture/abc?x=1'],
    ['https://textures.minecraft.net:443/texture/abc', 'https://textures.minecraft.net/texture/abc'],
    ['http://textures.minecraft.net:8080/texture/abc', null],
    ['https://textures.minecraft.net:8443/texture/abc', null],
    ['ftp://textures.minecraft.net/texture/abc', null],
    ['http://user:pw@textures.minecraft.net/texture/abc', null],
    ['https://textures.minecraft.net.example.org/texture/abc', null],
    ['http://example.org/textures.minecraft.net/abc', null],
    ['/steve.png', null],
    ['not a url', null],
  ])('%s is fetched as %s', (url, expected) => {
    expect(gameTextureAddress(url)).toBe(expected);
  });
});
