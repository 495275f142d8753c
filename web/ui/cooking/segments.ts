import type { IngredientMention, MethodStep, StepSegment, TimerMatch } from "./types.ts";

type Item = { start: number; end: number; segment: StepSegment };

/**
 * The step as text, timer and ingredient segments in order. Overlapping items
 * are kept greedily from the left; at the same start a timer wins.
 */
export function segmentStep(step: MethodStep, mentions: readonly IngredientMention[]): StepSegment[] {
  const { text } = step;
  const timerItem = (timer: TimerMatch): Item => ({
    start: timer.startIndex,
    end: timer.endIndex,
    segment: { type: "timer", content: timer.text, seconds: timer.seconds },
  });
  const mentionItem = (mention: IngredientMention): Item => ({
    start: mention.startIndex,
    end: mention.endIndex,
    segment: { type: "ingredient", content: mention.text, ingredient: mention },
  });
  // Timers come first, and the sort is stable: a timer stays before a mention at its start.
  const items = [...step.timers.map(timerItem), ...mentions.map(mentionItem)]
    .filter((item) => item.start >= 0 && item.start < item.end && item.end <= text.length)
    .sort((a, b) => a.start - b.start);

  const segments: StepSegment[] = [];
  let end = 0;
  for (const item of items) {
    if (item.start < end) continue;
    if (item.start > end) segments.push({ type: "text", content: text.slice(end, item.start) });
    segments.push(item.segment);
    end = item.end;
  }
  if (end < text.length) segments.push({ type: "text", content: text.slice(end) });
  return segments;
}
