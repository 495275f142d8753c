// @vitest-environment jsdom
import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, expect, test } from "vitest";
import { appSchema, type ImageId } from "../../model/schema.ts";
import { settled, storeWithWorker } from "../../store/client/quenli-fixture.ts";
import { QuenliProvider } from "../../store/client/index.ts";
import { useImageData } from "./use-image-data.ts";

afterEach(cleanup);

function Picture({ id }: { id: ImageId }) {
  const data = useImageData(id);
  return <p data-testid="picture">{data ?? "none"}</p>;
}

test("gives the picture's data once it has loaded, and null once it is deleted", async () => {
  const { quenli } = storeWithWorker(appSchema);
  const data = "data:image/jpeg;base64,AAAA";
  const inserted = quenli.insert("images", { relation: "recipes", relationId: "r", image: data, sortOrder: 0 });
  if (!inserted.ok) throw new Error("invalid image");
  const id = inserted.value.id as ImageId;
  await settled(quenli);
  render(
    <QuenliProvider value={quenli}>
      <Picture id={id} />
    </QuenliProvider>,
  );
  expect(screen.getByTestId("picture").textContent).toBe("none");
  await act(() => settled(quenli));
  expect(screen.getByTestId("picture").textContent).toBe(data);
  quenli.update("images", { id, isDeleted: 1 });
  await act(() => settled(quenli));
  expect(screen.getByTestId("picture").textContent).toBe("none");
});
