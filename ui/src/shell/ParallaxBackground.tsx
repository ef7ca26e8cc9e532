// The shell's background picture, drifting slightly with the pointer.
import { useEffect, useRef, useState } from 'react';

export function parallaxOffset(x: number, y: number, width: number, height: number, intensity: number): [number, number] {
  return [(x / Math.max(1, width) - 0.5) * intensity, (y / Math.max(1, height) - 0.5) * intensity];
}

export function ParallaxBackground({ image, intensity = 10 }: { image: string; intensity?: number }) {
  const [loaded, setLoaded] = useState(false);
  const pictureRef = useRef<HTMLImageElement>(null);

  useEffect(() => {
    let frame = 0;
    let pending: MouseEvent | null = null;
    const apply = () => {
      frame = 0;
      const event = pending;
      const picture = pictureRef.current;
      if (!event || !picture) return;
      const [dx, dy] = parallaxOffset(event.clientX, event.clientY, window.innerWidth, window.innerHeight, intensity);
      picture.style.transform = `translate(${dx}px, ${dy}px) scale(1.05)`;
    };
    const onMove = (event: MouseEvent) => {
      pending = event;
      if (!frame) frame = requestAnimationFrame(apply);
    };
    window.addEventListener('mousemove', onMove);
    return () => {
      window.removeEventListener('mousemove', onMove);
      if (frame) cancelAnimationFrame(frame);
    };
  }, [intensity]);

  return (
    <div aria-hidden className="pointer-events-none fixed inset-0 z-0 overflow-hidden">
      <img
        ref={pictureRef}
        src={image}
        alt=""
        onLoad={() => setLoaded(true)}
        className="absolute top-0 left-0 w-full [image-rendering:pixelated]"
        style={{ opacity: loaded ? 1 : 0, transform: 'scale(1.05)', transition: 'opacity 300ms ease-out, transform 200ms ease-out' }}
      />
      <div className="absolute inset-0 bg-black/70" />
      <div className="absolute inset-0" style={{ background: 'linear-gradient(to bottom, transparent 20%, rgba(0,0,0,0.3) 40%, rgba(0,0,0,0.7) 60%)' }} />
      <div className="absolute inset-0" style={{ background: 'linear-gradient(to bottom, transparent 50%, #000 100%)' }} />
      <div className="absolute inset-x-0 bottom-0 h-1/3" style={{ background: 'linear-gradient(to top, #000, transparent)' }} />
    </div>
  );
}
