// Pictures on the game's texture host (players' skins and capes). The page
// cannot read their pixels when it loads them itself, so they come through
// the launcher's fetch_remote_bytes, which asks only https addresses of that
// host.

export const GAME_TEXTURE_HOST = 'textures.minecraft.net';

// The address to ask for `url` when it names a picture on the game's texture
// host, else null. The game's profile service names them with http
// addresses; the host serves the same files over https, which is asked.
export function gameTextureAddress(url: string): string | null {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return null;
  }
  if (parsed.hostname !== GAME_TEXTURE_HOST || parsed.username !== '' || parsed.password !== '') return null;
  if (parsed.port !== '') return null;
  if (parsed.protocol === 'http:') parsed.protocol = 'https:';
  if (parsed.protocol !== 'https:') return null;
  return parsed.toString();
}
