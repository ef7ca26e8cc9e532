// A player's face, cut from their skin picture: the 8 x 8 face square and,
// when it has any transparency, the hat layer over it.
import { useEffect, useRef, useState } from 'react';
import { invoke } from '../lib/bridge';
import { gameTextureAddress } from '../lib/gameTextures';
import { cn } from '../lib/utils';

export const FALLBACK_SKIN = '/steve.png';

const FACE = { x: 8, y: 8 };
const HAT = { x: 40, y: 8 };
const SQUARE = 8;

// A hat square with no transparency at all is a skin without a hat layer.
export function hatHasTransparency(rgba: ArrayLike<number>): boolean {
  for (let i = 3; i < rgba.length; i += 4) if (rgba[i] < 255) return true;
  return false;
}

export function makeOpaque(rgba: { length: number; [index: number]: number }): void {
  for (let i = 3; i < rgba.length; i += 4) rgba[i] = 255;
}

function loadImage(src: string, crossOrigin: boolean): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    if (crossOrigin) image.crossOrigin = 'anonymous';
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error(`Could not load ${src}`));
    image.src = src;
  });
}

async function loadSkin(src: string): Promise<{ image: HTMLImageElement; release(): void }> {
  // Skins on the game's texture host come through the launcher, so the
  // canvas may read their pixels.
  const textureAddress = gameTextureAddress(src);
  if (textureAddress) {
    const bytes = await invoke<number[]>('fetch_remote_bytes', { url: textureAddress });
    const url = URL.createObjectURL(new Blob([new Uint8Array(bytes)], { type: 'image/png' }));
    try {
      const image = await loadImage(url, false);
      return { image, release: () => URL.revokeObjectURL(url) };
    } catch (error) {
      URL.revokeObjectURL(url);
      throw error;
    }
  }
  const isRemote = /^https?:/i.test(src);
  return { image: await loadImage(src, isRemote), release: () => undefined };
}

function square(image: HTMLImageElement, at: { x: number; y: number }): ImageData | null {
  const scratch = document.createElement('canvas');
  scratch.width = SQUARE;
  scratch.height = SQUARE;
  const context = scratch.getContext('2d', { willReadFrequently: true });
  if (!context) return null;
  context.drawImage(image, at.x, at.y, SQUARE, SQUARE, 0, 0, SQUARE, SQUARE);
  return context.getImageData(0, 0, SQUARE, SQUARE);
}

function drawSquare(target: CanvasRenderingContext2D, pixels: ImageData, size: number) {
  const scratch = document.createElement('canvas');
  scratch.width = SQUARE;
  scratch.height = SQUARE;
  scratch.getContext('2d')?.putImageData(pixels, 0, 0);
  target.drawImage(scratch, 0, 0, SQUARE, SQUARE, 0, 0, size, size);
}

export interface PlayerHeadProps {
  skinUrl?: string | null;
  size?: number;
  className?: string;
  alt?: string;
}

export function PlayerHead({ skinUrl, size = 32, className, alt = 'Player head' }: PlayerHeadProps) {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const [failedUrl, setFailedUrl] = useState<string | null>(null);
  const failed = !!skinUrl && failedUrl === skinUrl;
  const source = skinUrl && !failed ? skinUrl : FALLBACK_SKIN;

  useEffect(() => {
    let current = true;
    let release = () => undefined as void;
    loadSkin(source)
      .then((loaded) => {
        release = loaded.release;
        const canvas = canvasRef.current;
        if (!current || !canvas) return;
        const context = canvas.getContext('2d');
        if (!context) return;
        context.clearRect(0, 0, size, size);
        context.imageSmoothingEnabled = false;
        const face = square(loaded.image, FACE);
        if (face) {
          makeOpaque(face.data);
          drawSquare(context, face, size);
        }
        const hat = square(loaded.image, HAT);
        if (hat && hatHasTransparency(hat.data)) drawSquare(context, hat, size);
        loaded.release();
      })
      .catch(() => {
        if (current && source !== FALLBACK_SKIN) setFailedUrl(source);
      });
    return () => {
      current = false;
      release();
    };
  }, [source, size]);

  return (
    <canvas
      ref={canvasRef}
      width={size}
      height={size}
      role="img"
      aria-label={alt}
      className={cn('shrink-0', className)}
      style={{ width: size, height: size, imageRendering: 'pixelated' }}
    />
  );
}
