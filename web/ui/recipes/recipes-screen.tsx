// Stand-in for the recipes screen: the search text it is handed and the open recipe.
import { useSearchParams } from "react-router";
import { Input } from "../foundation/input.tsx";
import { StandInScreen } from "../foundation/stand-in-screen.tsx";

export type RecipesScreenProps = {
  readonly search: string;
  readonly onSearchChange: (text: string) => void;
};

export function RecipesScreen({ search, onSearchChange }: RecipesScreenProps) {
  const [params] = useSearchParams();
  const recipeId = params.get("recipeId");
  return (
    <StandInScreen name="Recipes" table="recipes">
      <Input aria-label="Search recipes" placeholder="Search recipes" value={search} onChange={(e) => onSearchChange(e.target.value)} />
      {recipeId !== null && <p data-recipe-id={recipeId}>Recipe {recipeId}</p>}
    </StandInScreen>
  );
}
