-- The clients' classes from their average delay in picking up, worked out
-- in an in-memory table of the last 730 days of history. The in-memory table
-- is named memory\avgP: written "memory avgP" the statement would name a
-- table "memory" with the correlation name avgP.

CREATE TABLE "memory\avgP" ("pat" INTEGER, "avgt" FLOAT);

delete from memory\avgP;
update pat
set class='';
insert into memory\avgP
select pat, avg(datep-ddate)  avgt  from hist
where hist.datep is not null
and hist.date > (current_date- 730)
group by pat;
select * from memory\avgP;

update pat
set class='Y'
where 
pat.num in  (select pat  from memory\avgP where avgt >14);
select Num, Class from pat order by Num;
update pat
set class='R'
where 
pat.num in  (select pat  from memory\avgP where avgt >21);
update pat
set class='O'
where 
num in  (select pat from inv where (current_date- ddate > 21));
select Num, Class from pat order by Num;
