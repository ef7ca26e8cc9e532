import { useState } from 'react';
import { AnimatePresence, motion } from 'motion/react';
import { PartyPopper, Rocket, Sparkles, Zap } from 'lucide-react';
import { useTranslation } from '../../i18n';
import { type LaunchPhase, useLaunchPhase } from './launchPhase';
import { makeParticles } from './launchParticles';

export interface LaunchAnimationProps {
  isVisible: boolean;
  // The launcher answered that the game started: until then the overlay
  // holds "LAUNCHING MINECRAFT" and never says "HAVE FUN!".
  gameStarted: boolean;
  onComplete?: () => void;
}

const ORANGE = 'var(--color-ov-orange)';
const YELLOW = '#facc15';
const PATH_EASE = [0.25, 0.46, 0.45, 0.94] as const;

const CAPTIONS: Record<Exclude<LaunchPhase, 'idle'>, { key: string; Icon: typeof Zap }> = {
  charging: { key: 'home.launchAnimation.initiating', Icon: Zap },
  explosion: { key: 'home.launchAnimation.launching', Icon: Sparkles },
  launching: { key: 'home.launchAnimation.haveFun', Icon: PartyPopper },
};

// Square elements centred on the middle of the window.
const centred = (size: number) => ({
  position: 'absolute' as const,
  left: '50%',
  top: '50%',
  width: size,
  height: size,
  marginLeft: -size / 2,
  marginTop: -size / 2,
});

function Charging() {
  return (
    <>
      <motion.div
        style={{ ...centred(96), background: ORANGE, opacity: 0.3 }}
        animate={{ scale: [1, 1.5, 1] }}
        transition={{ duration: 0.4, repeat: 2 }}
      />
      <motion.div
        style={{ ...centred(64), background: YELLOW, opacity: 0.5 }}
        animate={{ scale: [1, 1.3, 1] }}
        transition={{ duration: 0.25, repeat: 3 }}
      />
      {Array.from({ length: 8 }, (_, i) => {
        const angle = (i * 45 * Math.PI) / 180;
        return (
          <motion.div
            key={i}
            style={{ ...centred(8), background: ORANGE }}
            initial={{ x: Math.cos(angle) * 180, y: Math.sin(angle) * 180, opacity: 0, scale: 1 }}
            animate={{ x: 0, y: 0, opacity: [0, 1, 0], scale: 0 }}
            transition={{ duration: 0.8, delay: i * 0.08 }}
          />
        );
      })}
    </>
  );
}

function Burst({ particles }: { particles: ReturnType<typeof makeParticles> }) {
  return (
    <>
      <motion.div
        style={{ ...centred(128), borderRadius: '50%', background: `radial-gradient(circle, ${ORANGE}, ${YELLOW})` }}
        initial={{ scale: 1, opacity: 1 }}
        animate={{ scale: [1, 3.5, 4.5], opacity: [1, 0.6, 0] }}
        transition={{ duration: 0.8 }}
      />
      {[3.5, 4.5, 5.5].map((scale, i) => (
        <motion.div
          key={`ring-${i}`}
          style={{ ...centred(100), border: `4px solid ${ORANGE}` }}
          initial={{ scale: 1, opacity: 0.8 }}
          animate={{ scale: [1, scale, scale * 1.2], opacity: [0.8, 0.4, 0] }}
          transition={{ duration: 1.2, delay: i * 0.15 }}
        />
      ))}
      {particles.sparks.map((spark, i) => (
        <motion.div
          key={`spark-${i}`}
          style={{ ...centred(spark.size), background: spark.colour }}
          initial={{ x: 0, y: 0, opacity: 0, scale: 0 }}
          animate={{
            x: [0, spark.x * 0.3, spark.x],
            y: [0, spark.y * 0.3, spark.y],
            opacity: [0, 1, 0],
            scale: [0, 1.5, 0],
          }}
          transition={{ duration: 1.5, delay: spark.delay, ease: PATH_EASE }}
        />
      ))}
      {particles.blocks.map((block, i) => (
        <motion.div
          key={`block-${i}`}
          style={{
            ...centred(block.size),
            background: block.fill,
            border: `3px solid ${block.border}`,
            boxShadow: 'inset -3px -3px 0 rgba(0,0,0,0.35), inset 3px 3px 0 rgba(255,255,255,0.25)',
            imageRendering: 'pixelated',
          }}
          initial={{ x: 0, y: 0, opacity: 0, scale: 0 }}
          animate={{
            x: [0, block.x * 0.3, block.x],
            y: [0, block.y * 0.2 - 80, block.y + 150],
            opacity: [0, 1, 1, 0],
            scale: [0, 1.3, 1, 0.3],
          }}
          transition={{ duration: 2, delay: block.delay, ease: PATH_EASE }}
        />
      ))}
      {particles.embers.map((ember, i) => (
        <motion.div
          key={`ember-${i}`}
          style={{ ...centred(4), background: ORANGE, left: `calc(50% + ${ember.x}px)`, top: `calc(50% + ${ember.y}px)` }}
          initial={{ y: 0, x: 0, opacity: 0, scale: 0 }}
          animate={{ y: [0, -120, -250], x: [0, ember.drift1, ember.drift2], opacity: [0, 1, 1, 0], scale: [0, 1, 0.5] }}
          transition={{ duration: 2.5, delay: ember.delay }}
        />
      ))}
    </>
  );
}

function RocketLaunch() {
  return (
    <motion.div
      style={{ position: 'absolute', left: '50%', top: '50%', marginLeft: -32, marginTop: -32 }}
      initial={{ y: 0, scale: 1, opacity: 1 }}
      animate={{ y: -600, scale: [1, 1.3, 0.6], opacity: [1, 1, 0] }}
      transition={{ duration: 1.8, delay: 0.4, ease: 'easeIn' }}
    >
      <Rocket
        size={64}
        color={ORANGE}
        style={{ transform: 'rotate(-45deg)', filter: `drop-shadow(0 0 12px ${ORANGE})` }}
        aria-hidden
      />
      <motion.div
        style={{
          position: 'absolute',
          left: 26,
          top: 60,
          width: 12,
          height: 80,
          transformOrigin: 'top',
          background: `linear-gradient(${ORANGE}, ${YELLOW}, transparent)`,
        }}
        animate={{ scaleY: [1, 1.8, 1] }}
        transition={{ duration: 0.15, repeat: Infinity }}
      />
      {[14, 46].map((left, i) => (
        <motion.div
          key={left}
          style={{ position: 'absolute', left, top: 60, width: 4, height: 20, background: YELLOW }}
          animate={{ y: [0, 80], opacity: [1, 0] }}
          transition={{ duration: 0.3, delay: i * 0.1, repeat: Infinity }}
        />
      ))}
    </motion.div>
  );
}

// Full-window overlay played when a launch is handed to the game: four
// seconds when the game starts at once, longer while the launcher has not
// yet answered; it takes no pointer input.
export function LaunchAnimation({ isVisible, gameStarted, onComplete }: LaunchAnimationProps) {
  const phase = useLaunchPhase(isVisible, gameStarted, onComplete);
  const [particles] = useState(() => makeParticles());
  const { t } = useTranslation();

  if (!isVisible || phase === 'idle') return null;
  const caption = CAPTIONS[phase];
  const backdrop =
    phase === 'launching'
      ? 'radial-gradient(circle, rgba(0,0,0,0.85) 0%, rgba(0,0,0,0.95) 50%, rgba(0,0,0,0.98) 100%)'
      : 'radial-gradient(circle, rgba(0,0,0,0.75) 0%, rgba(0,0,0,0.9) 50%, rgba(0,0,0,0.95) 100%)';

  return (
    <motion.div
      data-testid="launch-animation"
      data-phase={phase}
      className="pointer-events-none fixed inset-0 z-[9999] overflow-hidden"
      initial={{ opacity: 0 }}
      animate={{ opacity: 1 }}
      transition={{ duration: 0.3 }}
    >
      <motion.div
        className="absolute inset-0"
        style={{ background: backdrop }}
        initial={{ opacity: 0 }}
        animate={{ opacity: 1 }}
        transition={{ duration: 0.3 }}
      />
      {phase === 'charging' && <Charging />}
      {phase !== 'charging' && <Burst particles={particles} />}
      {phase === 'launching' && <RocketLaunch />}
      {phase === 'explosion' && (
        <motion.div
          className="absolute inset-0"
          style={{ boxShadow: `inset 0 0 120px ${ORANGE}` }}
          initial={{ opacity: 0 }}
          animate={{ opacity: [0, 1, 0] }}
          transition={{ duration: 0.3 }}
        />
      )}
      <AnimatePresence mode="wait">
        <motion.div
          key={phase}
          className="absolute left-0 right-0 flex items-center justify-center gap-3"
          style={{
            top: 'calc(50% + 192px)',
            fontFamily: 'system-ui, sans-serif',
            fontWeight: 700,
            textTransform: 'uppercase',
            letterSpacing: '0.2em',
            color: '#fff',
            fontSize: '1.75rem',
            WebkitTextStroke: '1px #000',
          }}
          initial={{ opacity: 0, y: 20 }}
          animate={{
            opacity: 1,
            y: 0,
            textShadow: [`0 0 8px ${ORANGE}`, `0 0 24px ${ORANGE}`, `0 0 8px ${ORANGE}`],
          }}
          transition={{ opacity: { delay: 0.3 }, y: { delay: 0.3 }, textShadow: { duration: 1, repeat: Infinity } }}
        >
          <caption.Icon size={28} aria-hidden />
          <span data-testid="launch-caption">{t(caption.key)}</span>
        </motion.div>
      </AnimatePresence>
    </motion.div>
  );
}

export default LaunchAnimation;
